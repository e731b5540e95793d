// The embedded page set: Brotli-compressed files compiled into the program and served under
// the shell's local origin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct EmbeddedFile {
    std::string_view key;  // stored form, with one leading "/": "/index.html"
    std::span<const std::uint8_t> brotli;
};

struct PageSet {
    std::span<const EmbeddedFile> files;
};

// The lookup for a request path ("/", "/index.html", "/a%20b/"): strip one trailing "/",
// percent-decode, empty -> "index.html", then try path, path + ".html", path + "/index.html",
// and finally "index.html". nullptr when nothing matches.
[[nodiscard]] const EmbeddedFile* lookup(const PageSet& set, std::string_view request_path);

[[nodiscard]] Result<std::string> decompress(const EmbeddedFile& file);

// The media type of a file name by its extension ("text/html" for ".html").
[[nodiscard]] std::string_view media_type(std::string_view file_name);

}  // namespace shell
