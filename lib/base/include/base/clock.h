// The time a bounded wait counts and the pauses it makes, as a seam: the program waits on the
// steady clock, a test hands in a clock of its own whose pauses take no real time.
#pragma once

#include <chrono>
#include <thread>

namespace base {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    virtual void sleep_for(std::chrono::milliseconds pause) = 0;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

// The process's one steady clock.
inline Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace base
