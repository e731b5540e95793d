// The embedded page set: lookup of a request path, Brotli decompression, media types.
#include "shell/page_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/text.h"

namespace shell {
namespace {

// Pages are a few kilobytes; anything beyond this is a corrupt or hostile stream.
constexpr std::size_t kMaxDecompressedSize = 64u * 1024u * 1024u;

// Keys are compared byte for byte, case included; with duplicate keys the first one wins.
const EmbeddedFile* find_key(const PageSet& set, std::string_view key) {
    for (const EmbeddedFile& f : set.files)
        if (f.key == key) return &f;
    return nullptr;
}

// Lets unique_ptr free the decoder on every return path of decompress().
struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

// Unknown paths fall back to the set's "/index.html", so nullptr comes back only when the set
// lacks that too. The result points into set.files and must not outlive them.
const EmbeddedFile* lookup(const PageSet& set, std::string_view request_path) {
    // 1. Remove one trailing "/" and percent-decode.
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    // Decoding comes after the strip, so an encoded slash at the end ("a%2F") stays part of the
    // path.
    std::string path = base::percent_decode(request_path);

    // 2. Empty means "index.html"; otherwise drop the leading "/".
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // 3. The path, path + ".html", path + "/index.html", then "index.html"; keys are stored
    // with one leading "/".
    const std::string key = "/" + path;
    // For "/docs/" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html",
    // in that order.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")})
        if (const EmbeddedFile* f = find_key(set, candidate)) return f;
    return nullptr;
}

// Streams through a fixed chunk, because the unpacked size is not known beforehand.
Result<std::string> decompress(const EmbeddedFile& file) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return fail("cannot create the Brotli decoder");

    std::string out;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    const std::uint8_t* next_in = file.brotli.data();
    std::size_t avail_in = file.brotli.size();
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t avail_out = chunk.size();
        // The decoder moves next_in and avail_in forward itself, so each round resumes where the
        // last one stopped.
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Appended before the result is looked at, since the call that ends the stream can also
        // deliver bytes.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
        // Checked after every chunk, so the output passes the limit by at most one chunk of 16
        // KiB.
        if (out.size() > kMaxDecompressedSize) return fail("embedded file " + std::string(file.key) + " is too large");
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The decoder stops at the end of its stream; input left over means the file holds
                // more than that stream.
                if (avail_in != 0) return fail("embedded file " + std::string(file.key) + " has trailing data");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            // All the input was handed over at the start, so a wish for more means the stream
            // breaks off early.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return fail("embedded file " + std::string(file.key) + " is truncated");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return fail("embedded file " + std::string(file.key) + " is not valid Brotli data: " +
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

std::string_view media_type(std::string_view file_name) {
    // The directory goes first, so that a dot in it is not taken for an extension: "v1.2/readme"
    // has none.
    const auto slash = file_name.find_last_of('/');
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const auto dot = file_name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Only the last extension counts: "app.min.JS" gives "js".
    std::string ext(file_name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });

    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {"html", "text/html"},   {"htm", "text/html"},    {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"css", "text/css"},     {"png", "image/png"},    {"svg", "image/svg+xml"},  {"json", "application/json"},
        {"ico", "image/x-icon"}, {"woff2", "font/woff2"}, {"txt", "text/plain"},
    };
    // The returned view points at a string literal, so it stays valid after file_name is gone.
    for (const Entry& e : kTypes)
        if (e.ext == ext) return e.type;
    return "application/octet-stream";
}

}  // namespace shell
