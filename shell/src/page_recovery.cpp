/*
 * Decides what to do when a page's process ends, and how long showing the start page has to wait.
 */
#include "shell/page_recovery.h"

namespace shell {

CrashReloads::Action CrashReloads::on_process_ended(bool by_shell, std::string_view page_address) {
    // An ending by the shell itself is not counted.
    if (by_shell || in_a_row_ >= kMaxInARow) return Action::None;
    ++in_a_row_;
    if (page_address.empty() || is_about_page(page_address)) return Action::StartPage;
    return Action::Reload;
}

bool is_about_page(std::string_view address) { return address.starts_with("about:"); }

std::int64_t start_page_wait_us(std::int64_t last_us, std::int64_t now_us) {
    // Zero means no earlier time, so nothing to wait for.
    if (last_us == 0) return 0;
    const std::int64_t wait = last_us + kStartPagePauseUs - now_us;
    return wait > 0 ? wait : 0;
}

}  // namespace shell
