// One running instance per user session: an exclusive lock in $XDG_RUNTIME_DIR and a Unix
// stream socket on which the first instance receives a second launch's working directory
// and arguments.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace ormel::desktop {

using SecondLaunchCallback =
    std::function<void(shell::App& app, const std::vector<std::string>& args, const std::string& cwd)>;

class SingleInstanceService : public shell::Service {
public:
    explicit SingleInstanceService(SecondLaunchCallback callback);
    ~SingleInstanceService() override;
    [[nodiscard]] std::string_view name() const override { return "single-instance"; }
    // First instance: claims the names and listens. Second: forwards and asks to exit 0.
    shell::Result<Flow> init(shell::App& app) override;
    void on_exit(shell::App& app) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
