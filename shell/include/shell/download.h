// Downloads as the shell reports them to the program, and the pure rules for the name a
// download is saved under. The engine's facts are gathered by the backend; whether a download
// may start is the program's decision.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// What the engine tells about a download that wants to start. Header values are empty when
// the request carried none.
struct DownloadStart {
    std::string url;         // the address the download was requested from
    std::string page_url;    // the window's top page when the download started
    std::string fetch_site;  // Sec-Fetch-Site: the initiator's relation to `url`
    std::string fetch_dest;  // Sec-Fetch-Dest: "document" for the top frame, "iframe" for a frame
    std::string fetch_user;  // Sec-Fetch-User: "?1" for a navigation the user activated
    // The engine reported the navigation that asked for `url` as started by a user gesture.
    bool user_gesture = false;
};

struct DownloadOutcome {
    enum class Kind { Finished, Failed };
    Kind kind = Kind::Failed;
    std::string file_name;   // the name it was (or would have been) saved under
    std::string folder_uri;  // file:// address of the download folder
    std::string path;        // Finished: the saved file's full path
    std::string error;       // Failed: the engine's or the file system's reason
};

struct DownloadHandlers {
    // Asked once per download, before anything is written. Empty: no download starts.
    std::function<bool(const DownloadStart&)> may_start;
    // A download that started ended, saved or not. Not called for one that was refused.
    std::function<void(const DownloadOutcome&)> on_outcome;
};

// The name a server-suggested file name is saved under: one path component, valid UTF-8,
// no control characters, no leading dots or spaces, no trailing dots or spaces, at most
// kMaxDownloadNameBytes bytes; "download" when nothing usable is left.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... that `taken` says is free,
// or nullopt when all up to kMaxDownloadCopies are taken.
inline constexpr int kMaxDownloadCopies = 9999;
[[nodiscard]] std::optional<std::string> unused_download_name(std::string_view name,
                                                              const std::function<bool(std::string_view)>& taken);

}  // namespace shell
