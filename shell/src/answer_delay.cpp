#include "shell/answer_delay.h"

#include <algorithm>

namespace shell {

std::optional<std::int64_t> AnswerDelay::wait_us() const {
    if (!shown_us_) return std::nullopt;
    // A clock read before shown() (or one going back) never shortens the wait.
    const std::int64_t since = clock_() - *shown_us_;
    return since < 0 ? kSettleUs : std::max<std::int64_t>(0, kSettleUs - since);
}

}  // namespace shell
