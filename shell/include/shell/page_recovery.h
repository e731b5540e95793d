// How a window keeps its page from dead ends: loading it again after its web process crashed,
// and the pace of falling back to the start page. Rules only; the backend applies them.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

// A window that lives in the tray for days must not stay blank after a crash of its page's
// process: the page is loaded again, a few times in a row at most, then left alone.
class CrashReloads {
public:
    static constexpr int kMaxInARow = 3;

    enum class Action {
        None,       // the shell ended the process itself, or the reloads in a row are used up
        Reload,     // load the page's address again
        StartPage,  // the page has no address worth loading again (none, or an about: document)
    };

    // The page's web process ended; `by_shell` when the shell itself ended it.
    [[nodiscard]] Action on_process_ended(bool by_shell, std::string_view page_address);
    // A load finished without failing: the next crash starts a new run of reloads.
    void on_load_succeeded() { in_a_row_ = 0; }

private:
    int in_a_row_ = 0;
};

// An about: document (about:blank, about:srcdoc) shows nothing and leads nowhere: the window
// has no address bar to leave it by.
[[nodiscard]] bool is_about_page(std::string_view address);

// At most one fallback to the start page every few seconds, the pace of the start page's own
// retries, so a service that keeps sending the window to a dead end cannot make a loop of it.
inline constexpr std::int64_t kStartPagePauseUs = 5'000'000;

// Microseconds until the next fallback may load (0: at once), from the monotonic time of the
// last one (0: there was none) and the time now.
[[nodiscard]] std::int64_t start_page_wait_us(std::int64_t last_us, std::int64_t now_us);

}  // namespace shell
