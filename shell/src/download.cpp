// The name a download is saved under. The suggested name comes from the server
// (Content-Disposition or the address's last segment), so it is outside input: whatever it
// holds, the result names one ordinary file inside the download folder.
#include "shell/download.h"

#include <cstdint>
#include <string>

#include "base/text.h"

namespace shell {
namespace {

constexpr std::string_view kFallbackName = "download";
constexpr std::size_t kMaxKeptExtensionBytes = 20;

// Characters that never belong in a saved name: path separators, control characters, and
// the direction marks that can make "cod.exe" read as "exe.doc".
bool unwanted(char32_t c) {
    return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool trimmed_at_ends(char c) { return c == '.' || c == ' '; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && trimmed_at_ends(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed_at_ends(text.back())) text.remove_suffix(1);
    return text;
}

// Where the extension starts ("report.pdf" -> ".pdf", "a.tar.gz" -> ".tar.gz"), or npos.
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    const std::string_view stem = name.substr(0, dot);
    if (stem.size() > 4 && stem.ends_with(".tar")) return dot - 4;
    return dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    std::string clean;
    clean.reserve(suggested.size());
    for (std::size_t i = 0; i < suggested.size();) {
        const base::Utf8Step cp = base::utf8_step(suggested, i);
        // A byte of an ill-formed sequence counts alone.
        if (!cp.valid) {
            clean += '_';
            ++i;
            continue;
        }
        if (unwanted(cp.code_point))
            clean += '_';
        else
            clean.append(suggested.substr(i, cp.length));
        i += cp.length;
    }

    std::string_view name = trim(clean);
    std::string result;
    if (name.size() > kMaxDownloadNameBytes) {
        // Keep a short extension, so the file still opens with the right program.
        const std::size_t ext = extension_start(name);
        std::string_view extension;
        if (ext != std::string_view::npos && name.size() - ext <= kMaxKeptExtensionBytes) extension = name.substr(ext);
        result = std::string(trim(
            base::cut_bytes(name.substr(0, name.size() - extension.size()), kMaxDownloadNameBytes - extension.size())));
        if (!result.empty()) result += extension;
    } else {
        result = std::string(name);
    }
    // What is left names one entry of the folder, never the folder or its parent.
    if (!base::is_safe_file_name(result)) return std::string(kFallbackName);
    return result;
}

std::optional<std::string> unused_download_name(std::string_view name,
                                                const std::function<bool(std::string_view)>& taken) {
    if (!taken(name)) return std::string(name);
    const std::size_t ext = extension_start(name);
    const std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
    const std::string_view extension = ext == std::string_view::npos ? std::string_view{} : name.substr(ext);
    for (int n = 1; n <= kMaxDownloadCopies; ++n) {
        std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace shell
