// Arbitrary request paths against the embedded page set, and arbitrary bytes through the
// Brotli and PNG decoders that read embedded data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/image.h"
#include "shell/page_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    static const std::uint8_t kEmpty[] = {0x3b};  // a valid empty Brotli stream
    const shell::EmbeddedFile files[] = {{"/index.html", kEmpty}, {"/a/index.html", kEmpty}, {"/b.html", kEmpty}};
    const shell::PageSet set{files};

    const std::string_view path(reinterpret_cast<const char*>(data), size);
    if (const auto* hit = shell::lookup(set, path)) (void)shell::media_type(hit->key);

    const shell::EmbeddedFile arbitrary{"/x.html", bytes};
    (void)shell::decompress(arbitrary);
    (void)shell::decode_png(bytes);
    return 0;
}
