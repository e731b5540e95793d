// The application's engine-neutral half, which every backend shares: the services in
// registration order, the set-up step run once when the loop is ready, windows and trays by
// label and id, the queue of tasks posted from any thread, closed windows freed from the loop,
// and the order of the exit. A backend derives from AppCore and supplies only its loop, its
// wake-up and its window and tray factories (the private virtual functions below).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/builder.h"
#include "shell/shell.h"

namespace shell {

// What the core asks of a backend's window, beside the program's Window.
class CoreWindow {
public:
    virtual ~CoreWindow() = default;
    [[nodiscard]] virtual Window& as_window() = 0;
    // Once the core holds the window: the start page loads (and the window shows where it
    // can before the services see it).
    virtual void start() = 0;
    // After the services have seen the window.
    virtual void finish_start() {}
    virtual void destroy() = 0;  // idempotent
    [[nodiscard]] virtual bool destroyed() const = 0;
};

// A tray icon as the core holds it.
class CoreTray : public Tray {
public:
    // Takes the icon off the desktop; the object itself stays until the loop has ended.
    virtual void remove() = 0;
};

class AppCore : public App, public Application {
public:
    AppCore(AppConfig config, std::vector<std::string> args, Builder builder);
    // A backend's destructor calls shut_down() first: it calls back into the backend.
    ~AppCore() override;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Initialises the services of `app` in order and hands it over to be run. One asking to
    // exit (a second instance) ends that: nothing else is initialised or created, and run()
    // returns its code at once.
    [[nodiscard]] static Result<std::unique_ptr<Application>> init_services(std::unique_ptr<AppCore> app);

    // Application
    int run() final;

    // App
    [[nodiscard]] const std::vector<std::string>& args() const final { return args_; }
    [[nodiscard]] const AppConfig& config() const final { return config_; }
    Window* window(std::string_view label) final;
    Tray* tray(std::string_view id) final;
    Result<Window*> create_window(WindowSpec spec) final;
    Result<Tray*> create_tray(TraySpec spec) final;
    void exit(int code) final;
    void post(std::function<void(App&)> task) final;
    std::vector<Service*> services() final;

    // ---- for the backend's windows and trays ----
    [[nodiscard]] bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
    [[nodiscard]] const CommandDispatch& dispatch() const { return parts_.dispatch; }
    [[nodiscard]] std::vector<PageScript> service_page_scripts() const;
    // A window's event to the services, then to the handlers; they may close the window, after
    // which nobody else hears of the event.
    void deliver_window_event(CoreWindow& window, const WindowEvent& event);
    // The window is destroyed: it leaves the registry at once and is freed from the loop, not
    // from inside its own handlers.
    void window_destroyed(CoreWindow& window);
    // The one place window operations cross threads (the rule is in shell.h): applied to
    // `window` at once on the UI thread; from another thread posted, then applied in the order
    // posted to the live window of the same label, its error logged since nobody waits for it.
    template <class W>
    Result<void> apply_to_window(W& window, std::string_view what, std::function<Result<void>(W&)> op) {
        return apply(window, what, [op = std::move(op)](CoreWindow& w) { return op(static_cast<W&>(w)); });
    }

protected:
    // ---- what the backend's loop calls, on the UI thread ----
    // The set-up step, once, as the loop's first work.
    void run_setup();
    // The tasks posted until now, in the order posted; one posted meanwhile waits for the next wake-up.
    void run_posted();
    // Frees the windows destroyed since the last time.
    void reap();
    // The services' exit handling and the tray icons' removal, once; nothing posted runs after.
    void finish();
    // finish(), then the trays and the windows go. Also from the backend's destructor.
    void shut_down();

    [[nodiscard]] std::vector<CoreWindow*> live_windows() const;

private:
    // ---- what the backend supplies ----
    // Runs the loop until quit_loop(); its first work is run_setup().
    virtual void run_loop() = 0;
    // Ends the loop with `code`; from any thread.
    virtual void quit_loop(int code) = 0;
    // Thread-safe: tasks wait, run_posted() is due on the UI thread. Called once until
    // run_posted() has begun, under the queue's lock; false when nothing could be sent.
    virtual bool wake() = 0;
    // A wake-up sent and not yet handled is not wanted any more (the program ends); under the
    // queue's lock, on the UI thread.
    virtual void cancel_wake() {}
    // reap() is due on the UI thread.
    virtual void schedule_reap() = 0;
    // Makes and creates a window, or a tray icon; a window that fails is destroyed again.
    virtual Result<std::unique_ptr<CoreWindow>> make_window(WindowSpec spec) = 0;
    virtual Result<std::unique_ptr<CoreTray>> make_tray(TraySpec spec) = 0;
    // After the set-up step's failure has been logged, before the exit.
    virtual void setup_failed() {}
    // Around the windows' destruction at the end.
    virtual void closing_windows() {}
    virtual void closed_windows() {}

    using WindowStep = std::function<Result<void>(CoreWindow&)>;
    Result<void> apply(CoreWindow& window, std::string_view what, WindowStep op);
    [[nodiscard]] CoreWindow* find_window(std::string_view label) const;

    AppConfig config_;
    std::vector<std::string> args_;
    AppParts parts_;

    std::vector<std::unique_ptr<CoreWindow>> windows_;
    std::vector<std::unique_ptr<CoreTray>> trays_;
    std::vector<CoreWindow*> dead_windows_;  // destroyed, freed by the next reap()
    std::optional<int> early_exit_;
    int exit_code_ = 0;
    bool exiting_ = false;
    bool ran_ = false;
    bool setup_done_ = false;
    bool finished_ = false;
    std::thread::id ui_thread_ = std::this_thread::get_id();

    std::mutex posted_mutex_;
    std::deque<std::function<void(App&)>> posted_;  // guarded by posted_mutex_
    bool wake_pending_ = false;                     // guarded by posted_mutex_
    bool accepting_posts_ = true;                   // guarded by posted_mutex_
};

}  // namespace shell
