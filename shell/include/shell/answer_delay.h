// When a question shown over the page may take its answer. A page can ask at the moment a
// click or key of the user's arrives, so that the next one, meant for the page, lands on the
// question: a press counts only once the question has been on screen for a moment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace shell {

class AnswerDelay {
public:
    // About what the user needs to see that something new is there.
    static constexpr std::int64_t kSettleUs = 500'000;
    // Monotonic microseconds.
    using Clock = std::function<std::int64_t()>;

    explicit AnswerDelay(Clock clock) : clock_(std::move(clock)) {}

    // The question came on screen, or another took its place: the wait starts again.
    void shown() { shown_us_ = clock_(); }
    void hidden() { shown_us_.reset(); }

    // Microseconds until a press may answer: 0 once one may, nullopt while nothing is shown.
    [[nodiscard]] std::optional<std::int64_t> wait_us() const;
    // Whether a press (a button or a key) that begins now may answer. A press that began
    // earlier was not on the question: its answer is never taken, as no press was.
    [[nodiscard]] bool takes_press() const { return wait_us() == 0; }

private:
    Clock clock_;
    std::optional<std::int64_t> shown_us_;
};

}  // namespace shell
