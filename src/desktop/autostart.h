// Start at login through XDG autostart entries: the machine-wide folder first
// ($XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart by default), the per-user one
// ($XDG_CONFIG_HOME/autostart) when the machine-wide folder refuses access (EACCES, EPERM,
// EROFS). The entry is "<identifier>.desktop" and runs the executable with `launch_args`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/autostart_store.h"  // complete, so callers may leave `store` defaulted
#include "shell/shell.h"

namespace ormel::desktop {

class AutostartService : public shell::Service {
public:
    // `launch_args`: what the entry runs the program with (here exactly "--hidden").
    explicit AutostartService(std::vector<std::string> launch_args, std::unique_ptr<AutostartStore> store = {});
    ~AutostartService() override;

    [[nodiscard]] std::string_view name() const override { return "autostart"; }
    shell::Result<Flow> init(shell::App& app) override;  // resolves the executable path

    // The same with the executable given, not read from /proc/self/exe (tests).
    enum class ExecutablePath { FromProcess, Given };
    shell::Result<Flow> init(const shell::AppConfig& config, ExecutablePath source, std::string executable = {});
    [[nodiscard]] const std::string& executable() const;

    [[nodiscard]] shell::Result<bool> is_enabled() const;
    shell::Result<void> enable();
    shell::Result<void> disable();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
