// Start at login: registers the program machine-wide first, per user when the machine-wide
// location refuses access, and tells whether a registration is in force. The locations are
// the platform's (AutostartStore); the rules are here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/autostart_store.h"
#include "shell/shell.h"

namespace ormel::desktop {

// The full path of the running program's executable.
using ExecutableLookup = std::function<shell::Result<std::string>()>;

class AutostartService : public shell::Service {
public:
    // `launch_args`: what the entry runs the program with (here exactly "--hidden").
    AutostartService(std::vector<std::string> launch_args, std::unique_ptr<AutostartStore> store,
                     ExecutableLookup running_executable = {});
    ~AutostartService() override;

    [[nodiscard]] std::string_view name() const override { return "autostart"; }
    shell::Result<Flow> init(shell::App& app) override;  // resolves the executable path

    // The same with the executable given, not looked up (tests).
    enum class ExecutablePath { FromProcess, Given };
    shell::Result<Flow> init(const shell::AppConfig& config, ExecutablePath source, std::string executable = {});
    [[nodiscard]] const std::string& executable() const;

    [[nodiscard]] shell::Result<bool> is_enabled() const;
    shell::Result<void> enable();
    // Fails when a registration it has no right to remove still starts the program at login.
    shell::Result<void> disable();

private:
    shell::Result<void> disable_per_user();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
