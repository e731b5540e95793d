// The engine's sandbox for its page processes: bubblewrap, with the session bus reached
// through xdg-dbus-proxy. It is on wherever it can start. Where it cannot (no user
// namespaces, as in some containers; bubblewrap missing; a runtime folder too deep for its
// sockets; no session bus), the engine's page processes would not start or not work, so they run
// without it and the program says so once on standard error. Whether it can start is learnt
// by running bubblewrap once the way the engine does, while the toolkit starts, so that
// start-up does not wait for it.
#pragma once

#include <sys/types.h>

#include <string>

namespace shell::gtk {

// A probe under way: bubblewrap running `true` in fresh namespaces, its standard error on a
// pipe. Started and finished on one thread; ends the probe if never finished.
class SandboxProbe {
public:
    SandboxProbe() = default;
    ~SandboxProbe();
    SandboxProbe(SandboxProbe&& other) noexcept;
    SandboxProbe& operator=(SandboxProbe&& other) noexcept;
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;

    // Starts the probe, or settles the answer at once (the sandbox switched off by the
    // engine's own variable, a missing program).
    [[nodiscard]] static SandboxProbe start();

    struct Verdict {
        bool sandboxed = false;
        std::string reason;  // why not, when not
    };
    // Waits for the probe (bounded) and says whether the engine may sandbox its processes.
    [[nodiscard]] Verdict finish();

private:
    void abandon();

    pid_t pid_ = -1;
    int output_ = -1;
    bool settled_ = false;
    Verdict verdict_;
};

}  // namespace shell::gtk
