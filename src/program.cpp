// The program once its platform is chosen: services in their order, the commands, the set-up
// step and the close handler handed to the shell, the configuration built, then the event loop.
#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "activation.h"
#include "commands.h"
#include "config.h"
#include "desktop/autostart.h"
#include "desktop/link_opener.h"
#include "desktop/notifications.h"
#include "desktop/site_permissions.h"
#include "desktop/single_instance.h"
#include "desktop/window_state.h"
#include "desktop/zoom_level.h"
#include "fault_injection.h"
#include "program.h"
#include "ormel/build_info.h"
#include "registered_desktop_services.h"
#include "shell/builder.h"
#include "shell/log.h"
#include "window_setup.h"

namespace {

constexpr std::string_view kLogDomain = "ormel-program";
constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

struct ConfigJob {
    std::optional<shell::AppConfig> config;
};

void* build_config_on_thread(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    try {
        if (ormel::injected("config")) throw std::runtime_error("injected fault: config");
        job->config = ormel::build_config();
    } catch (const std::exception&) {
        job->config.reset();
    } catch (...) {
        job->config.reset();
    }
    return nullptr;
}

enum class ConfigOutcome { Built, NoThread, Failed };

// The configuration is built on a thread with a generous call-frame reserve while this
// thread waits, so nothing runs beside it.
ConfigOutcome build_config_with_large_stack(ConfigJob& job) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return ConfigOutcome::NoThread;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attr, kConfigThreadStack) == 0 &&
                         !ormel::injected("config-thread") &&
                         pthread_create(&thread, &attr, build_config_on_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return ConfigOutcome::NoThread;
    if (pthread_join(thread, nullptr) != 0) return ConfigOutcome::Failed;
    return job.config ? ConfigOutcome::Built : ConfigOutcome::Failed;
}

#if defined(ORMEL_FAULT_INJECTION)
// Test builds only: a service after the five whose initialisation fails on demand, as a real
// one's may.
class FaultService final : public shell::Service {
public:
    [[nodiscard]] std::string_view name() const override { return "fault"; }
    shell::Result<Flow> init(shell::App& /*app*/) override {
        if (ormel::injected("service-init")) return shell::fail("injected fault: service-init");
        return Flow{};
    }
};
#endif

}  // namespace

int ormel::run_program(std::vector<std::string> args, desktop::DesktopBindings bindings) {
    auto single_instance = std::make_unique<ormel::desktop::SingleInstanceService>(
        [](shell::App& app, const std::vector<std::string>& forwarded, const std::string& /*cwd*/) {
            ormel::on_second_launch(app, forwarded);
        },
        std::move(bindings.instance));
    ormel::desktop::SingleInstanceService& instance_names = *single_instance;
    auto notifications = std::make_unique<ormel::desktop::NotificationService>(std::move(bindings.notifications));
    auto links = std::make_unique<ormel::desktop::LinkOpenerService>(std::move(bindings.links));
    auto window_state = std::make_unique<ormel::desktop::WindowStateService>(std::move(bindings.window_state));
    auto autostart = std::make_unique<ormel::desktop::AutostartService>(
        std::vector<std::string>{std::string(ormel::kHiddenSwitch)}, std::move(bindings.autostart),
        std::move(bindings.running_executable));
    // The commands, the tray and the downloads reach these three through this one object,
    // handed to them once. The application owns the services; nothing calls this object
    // after the application is gone.
    ormel::RegisteredDesktopServices desktop_services(autostart.get(), links.get(), notifications.get());

    shell::Builder builder;
    builder.service(std::move(single_instance))
        .service(std::make_unique<ormel::QuitSwitchService>())
        .service(std::move(notifications))
        .service(std::move(links))
        .service(std::move(window_state))
        .service(std::move(autostart))
        .service(std::make_unique<ormel::desktop::SitePermissionService>(std::move(bindings.site_permissions)))
        .service(std::make_unique<ormel::desktop::ZoomLevelService>(std::move(bindings.zoom_level)));
#if defined(ORMEL_FAULT_INJECTION)
    builder.service(std::make_unique<FaultService>());
#endif

    builder.commands(ormel::make_dispatch(desktop_services))
        .setup([&desktop_services](shell::App& app) -> shell::Result<void> {
            if (ormel::injected("setup")) return shell::fail("injected fault: setup");
            TRY(ormel::setup(app, desktop_services));
            // A step that fails once the window exists (its tray icon, say).
            if (ormel::injected("setup-after-window")) return shell::fail("injected fault: setup-after-window");
            return {};
        })
        .on_window_event(ormel::on_close_request);

    ConfigJob job;
    switch (build_config_with_large_stack(job)) {
        case ConfigOutcome::Built:
            break;
        case ConfigOutcome::NoThread:
            shell::log::failure(kLogDomain, "cannot create the thread that builds the application configuration");
            return EXIT_FAILURE;
        case ConfigOutcome::Failed:
            shell::log::failure(kLogDomain, "the generated configuration failed during creation");
            return 101;
    }

    auto app = std::move(builder).build(std::move(*job.config), std::move(args));
    if (!app) {
        shell::log::failure(kLogDomain, "build the app: " + app.error().message);
        return EXIT_FAILURE;
    }
    const int code = (*app)->run();
    // The quit has run inside run(): the window state is written, the tray icon removed and
    // the window gone. Only now are the single-instance names given up, so a launch during
    // the quit still finds this instance instead of starting a second one beside it.
    instance_names.release();
    return code;
}
