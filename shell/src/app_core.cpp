/*
 * Carries the application from service start-up through the event loop to teardown, and owns its
 * windows and trays. Services are initialised first, then run() enters the loop and shuts
 * everything down once it returns; exit() only records the code and asks the loop to end. Windows
 * die in two steps, marked destroyed first and freed later by reap(), so lookups skip the marked
 * ones. Work from other threads comes in through post() and is run by run_posted(); the queue and
 * its two flags are guarded by posted_mutex_.
 */
#include "shell/app_core.h"

#include <algorithm>
#include <utility>

#include "shell/log.h"

namespace shell {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

}  // namespace

AppCore::AppCore(AppConfig config, std::vector<std::string> args, Builder builder)
    : config_(std::move(config)), args_(std::move(args)), parts_(std::move(builder).take()) {}

AppCore::~AppCore() = default;

// The first service that asks to exit stops the round, so later ones are never initialised. The
// application is still returned, and its run() then gives back that code without starting the
// loop. A failing init returns its error and destroys the application with it.
Result<std::unique_ptr<Application>> AppCore::init_services(std::unique_ptr<AppCore> app) {
    for (auto& service : app->parts_.services) {
        const Service::Flow flow = TRY(service->init(*app));
        if (flow.exit) {
            app->early_exit_ = flow.code;
            break;
        }
    }
    return std::unique_ptr<Application>(std::move(app));
}

// Works once: a second call returns the stored code. An exit() that came before run() skips the
// loop but not the shutdown, so the services still get on_exit.
int AppCore::run() {
    if (early_exit_) return *early_exit_;
    if (ran_) return exit_code_;
    ran_ = true;
    if (!exiting_) run_loop();
    shut_down();
    return exit_code_;
}

void AppCore::run_setup() {
    if (setup_done_ || exiting_) return;
    // Set before the step runs, so a call that arrives while the step is waiting cannot start it
    // twice.
    setup_done_ = true;
    if (!parts_.setup) return;
    auto r = parts_.setup(*this);
    // A quit that arrived while the set-up step waited (a --quit launch) is no failure.
    if (!r && !exiting_) {
        // Start-up ends here, with the one line on standard error (and what the backend adds).
        log::failure(kLogDomain, "Failed to setup app: " + r.error().message);
        // Nothing ran, so nothing is saved: the services' exit handling would write the
        // window state of a window that was never shown over the user's saved one.
        finished_ = true;
        setup_failed();
        // This is the member function, not the C library's: the process goes on and shut_down()
        // still destroys the windows.
        exit(1);
    }
}

// The first code wins: exit(3) followed by exit(0) leaves 3.
void AppCore::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (ran_) quit_loop(code);  // else run() sees it before it starts the loop
}

// May be called again, as shut_down() does: finished_ keeps on_exit to one call per service.
// Posting is closed before on_exit, so whatever a service posts from there is dropped.
void AppCore::finish() {
    // Nothing new starts from here on: no set-up step, no posted task.
    {
        std::lock_guard lock(posted_mutex_);
        accepting_posts_ = false;
        if (wake_pending_) cancel_wake();
        wake_pending_ = false;
        posted_.clear();
    }
    setup_done_ = true;
    if (ran_ && !finished_) {
        finished_ = true;
        for (auto& service : parts_.services) service->on_exit(*this);
    }
    for (auto& tray : trays_) tray->remove();
}

// The services' on_exit runs inside finish(), while the windows still exist. dead_windows_ holds
// plain pointers into windows_, so it is emptied along with it.
void AppCore::shut_down() {
    finish();
    trays_.clear();
    closing_windows();
    for (auto& window : windows_) window->destroy();
    windows_.clear();
    dead_windows_.clear();
    closed_windows();
}

std::vector<Service*> AppCore::services() {
    std::vector<Service*> out;
    out.reserve(parts_.services.size());
    for (const auto& s : parts_.services) out.push_back(s.get());
    return out;
}

std::vector<PageScript> AppCore::service_page_scripts() const {
    std::vector<PageScript> out;
    for (const auto& s : parts_.services)
        for (auto& script : s->page_scripts()) out.push_back(std::move(script));
    return out;
}

// A destroyed window waiting for reap() is passed over, which frees its label for a new window at
// once.
CoreWindow* AppCore::find_window(std::string_view label) const {
    for (const auto& w : windows_)
        if (!w->destroyed() && w->as_window().label() == label) return w.get();
    return nullptr;
}

std::vector<CoreWindow*> AppCore::live_windows() const {
    std::vector<CoreWindow*> out;
    for (const auto& w : windows_)
        if (!w->destroyed()) out.push_back(w.get());
    return out;
}

Window* AppCore::window(std::string_view label) {
    CoreWindow* found = find_window(label);
    return found ? &found->as_window() : nullptr;
}

Tray* AppCore::tray(std::string_view id) {
    for (auto& t : trays_)
        if (t->id() == id) return t.get();
    return nullptr;
}

Result<Window*> AppCore::create_window(WindowSpec spec) {
    if (spec.label.empty()) return fail("a window needs a label");
    if (window(spec.label)) return fail("a window labelled \"" + spec.label + "\" exists already");
    std::unique_ptr<CoreWindow> made = TRY(make_window(std::move(spec)));
    // Stays valid when windows_ grows, since the vector moves the owning pointers and not the
    // windows.
    CoreWindow* raw = made.get();
    windows_.push_back(std::move(made));
    // Loading starts before the services see the window, so nothing they do delays it.
    raw->start();
    for (auto& service : parts_.services) {
        service->on_window_created(*this, raw->as_window());
        // A service may close the window from its callback; the services after it are then not
        // told of it.
        if (raw->destroyed()) return fail("the window was closed while it was being created");
    }
    raw->finish_start();
    return &raw->as_window();
}

Result<Tray*> AppCore::create_tray(TraySpec spec) {
    if (tray(spec.id)) return fail("a tray icon with id \"" + spec.id + "\" exists already");
    trays_.push_back(TRY(make_tray(std::move(spec))));
    return trays_.back().get();
}

// Services hear the event before the program's handlers, each group in its stored order. Any of
// them may destroy the window, which ends the delivery.
void AppCore::deliver_window_event(CoreWindow& window, const WindowEvent& event) {
    Window& target = window.as_window();
    for (auto& service : parts_.services) {
        if (window.destroyed()) return;
        service->on_window_event(*this, target, event);
    }
    for (auto& handler : parts_.window_handlers) {
        if (window.destroyed()) return;
        handler(*this, target, event);
    }
}

// Only notes the window, once however often it is reported. Freeing it here would pull it from
// under callers such as deliver_window_event, which asks destroyed() right after a handler
// returns.
void AppCore::window_destroyed(CoreWindow& window) {
    if (std::find(dead_windows_.begin(), dead_windows_.end(), &window) == dead_windows_.end())
        dead_windows_.push_back(&window);
    schedule_reap();
}

void AppCore::reap() {
    // Taken out first, so a window reported while others are being freed lands in a fresh list for
    // the next round.
    auto dead = std::exchange(dead_windows_, {});
    std::erase_if(windows_, [&](const std::unique_ptr<CoreWindow>& w) {
        return std::find(dead.begin(), dead.end(), w.get()) != dead.end();
    });
}

// On the UI thread the step runs now and its result is returned. From another thread it is queued
// and success only means that: a later failure goes to the log.
Result<void> AppCore::apply(CoreWindow& window, std::string_view what, WindowStep op) {
    if (on_ui_thread()) {
        if (window.destroyed()) return fail("the window is gone");
        return op(window);
    }
    // Carries the label and not the window's address, because the window may be freed before the
    // task runs.
    post([label = window.as_window().label(), what = std::string(what), op = std::move(op)](App& app) {
        CoreWindow* live = static_cast<AppCore&>(app).find_window(label);
        if (!live) {
            log::debug(kLogDomain, [&] { return what + " of window \"" + label + "\": the window is gone"; });
            return;
        }
        log::dropped(kLogDomain, op(*live), [&] { return what + " of window \"" + label + "\""; });
    });
    return {};
}

void AppCore::post(std::function<void(App&)> task) {
    std::lock_guard lock(posted_mutex_);
    if (!accepting_posts_) return;
    posted_.push_back(std::move(task));
    // One wake-up stands for every task queued until it is handled.
    if (!wake_pending_) wake_pending_ = wake();
}

void AppCore::run_posted() {
    std::deque<std::function<void(App&)>> tasks;
    {
        std::lock_guard lock(posted_mutex_);
        // Swapped out so the tasks run without the lock; a task that calls post() would otherwise
        // block on a mutex its own thread holds.
        tasks.swap(posted_);
        wake_pending_ = false;
    }
    // In the order posted; a task posted meanwhile goes to the next round.
    for (auto& task : tasks)
        if (task) task(*this);
}

}  // namespace shell
