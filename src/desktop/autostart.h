// Start at login through XDG autostart entries: the machine-wide folder first
// (/etc/xdg/autostart), the per-user one ($XDG_CONFIG_HOME/autostart) when the machine-wide
// folder refuses access.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace ormel::desktop {

class AutostartStore;  // the file-system seam; an in-memory one serves the unit tests

class AutostartService : public shell::Service {
public:
    // `launch_args`: what the entry runs the program with (here exactly "--hidden").
    explicit AutostartService(std::vector<std::string> launch_args, std::unique_ptr<AutostartStore> store = {});
    ~AutostartService() override;

    [[nodiscard]] std::string_view name() const override { return "autostart"; }
    shell::Result<Flow> init(shell::App& app) override;  // resolves the executable path

    [[nodiscard]] shell::Result<bool> is_enabled() const;
    shell::Result<void> enable();
    shell::Result<void> disable();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
