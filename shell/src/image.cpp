// PNG decoding with libspng into 8-bit RGBA.
#include "shell/image.h"

#include <spng.h>

#include <memory>
#include <string>

namespace shell {
namespace {

// The program's images are 16 and 32 pixels wide; the cap keeps a corrupt header from
// asking for gigabytes.
constexpr std::uint32_t kMaxDimension = 4096;
// Ancillary chunks we do not use may still be large; cap what the decoder buffers for them.
constexpr std::size_t kMaxChunkSize = 1u << 20;
constexpr std::size_t kMaxChunkCache = 4u << 20;

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Unexpected<Error> spng_failure(const char* step, int code) {
    return fail(std::string("cannot decode the PNG image (") + step + "): " + spng_strerror(code));
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> png) {
    if (png.empty()) return fail("cannot decode the PNG image: no data");

    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return fail("cannot decode the PNG image: out of memory");

    if (int rc = spng_set_image_limits(ctx.get(), kMaxDimension, kMaxDimension)) return spng_failure("limits", rc);
    if (int rc = spng_set_chunk_limits(ctx.get(), kMaxChunkSize, kMaxChunkCache)) return spng_failure("limits", rc);
    // spng keeps a pointer to the buffer; it outlives the context here.
    if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return spng_failure("buffer", rc);

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return spng_failure("header", rc);

    std::size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return spng_failure("size", rc);
    if (size != static_cast<std::size_t>(ihdr.width) * ihdr.height * 4)
        return fail("cannot decode the PNG image: unexpected decoded size");

    Image image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.rgba.resize(size);
    // SPNG_DECODE_TRNS applies a tRNS chunk to palette and grey/RGB images, so every format
    // comes out with its real transparency.
    if (int rc = spng_decode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return spng_failure("pixels", rc);
    return image;
}

}  // namespace shell
