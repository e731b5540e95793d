// The application core over a backend of the test's own: a loop that runs what the core's
// wake-ups ask for, windows and tray icons that only record what is done to them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes.h"
#include "shell/app_core.h"

namespace {

using namespace std::chrono_literals;

shell::WindowSpec labelled(std::string label) {
    shell::WindowSpec spec;
    spec.label = std::move(label);
    return spec;
}
// A success gets a text of its own, so a comparison with an expected message fails legibly when
// there was no error, and error() is read only where there is one.
template <class T>
std::string error_of(const shell::Result<T>& result) {
    return result ? std::string("(no error)") : result.error().message;
}
shell::TraySpec tray_spec(std::string id) {
    shell::TraySpec spec;
    spec.id = std::move(id);
    return spec;
}

// A window that writes each step the core takes it through to the log as "<label>.<step>", so that
// tests can compare the order. The destructor writes too, so the log must outlive the window; the
// tests declare it before the application for that reason.
class TestWindow final : public fakes::FakeWindow, public shell::CoreWindow {
public:
    TestWindow(const std::string& label, int number, fakes::Log& log)
        : FakeWindow(label, nullptr), serial(number), log_(log) {}
    ~TestWindow() override { log_.add(label() + ".freed"); }
    const int serial;  // which window of a label this is

    shell::Window& as_window() override { return *this; }
    void start() override { log_.add(label() + ".start"); }
    void finish_start() override { log_.add(label() + ".finish_start"); }
    // Only the first call is logged, so close() and the core may both end the same window and the
    // log still shows one "destroy".
    void destroy() override {
        if (!gone_) log_.add(label() + ".destroy");
        gone_ = true;
    }
    bool destroyed() const override { return gone_; }

private:
    fakes::Log& log_;
    bool gone_ = false;
};

// Icon and tooltip changes succeed without a trace; only the removal is logged, under a fixed name
// whatever the id.
class TestTray final : public shell::CoreTray {
public:
    TestTray(std::string id, fakes::Log& log) : id_(std::move(id)), log_(log) {}
    const std::string& id() const override { return id_; }
    shell::Result<void> set_icon(const shell::Image&) override { return {}; }
    shell::Result<void> set_tooltip(std::string_view) override { return {}; }
    void remove() override { log_.add("tray.remove"); }

private:
    std::string id_;
    fakes::Log& log_;
};

// The backend: its loop takes what is due from a queue that its wake-ups fill from any thread.
class LoopApp final : public shell::AppCore {
public:
    LoopApp(shell::Builder builder, fakes::Log& shared_log)
        : AppCore({}, {"ormel-desktop"}, std::move(builder)), log(shared_log) {}
    // Called here while the object is still whole: by the time the base class's destructor runs,
    // the overrides, the log reference and the queue of this class would be gone.
    ~LoopApp() override { shut_down(); }

    fakes::Log& log;                   // written on the UI thread only
    std::set<std::string> unmakeable;  // labels whose window the backend fails to create
    bool loop_ran = false;
    int rounds = 0;              // of posted tasks, on the UI thread
    // Atomic because wake() counts on whichever thread posts, unlike `rounds`, which only the loop
    // touches.
    std::atomic<int> wakes = 0;  // asked for, from any thread

    // Null for a label that has no window, as the cast passes a null pointer through.
    TestWindow* test_window(std::string_view label) { return dynamic_cast<TestWindow*>(window(label)); }
    // As the window's close button does: destroyed, then the core is told.
    void close(std::string_view label) {
        TestWindow* w = test_window(label);
        ASSERT_TRUE(w) << label;
        w->destroy();
        window_destroyed(*w);
    }

    shell::LocalOrigin local_origin() const override { return {"ormel", "app.invalid"}; }
    void set_activation_token(std::string) override {}

private:
    // What the loop can be asked for; each kind leads to one call into the core: run_setup(),
    // run_posted() or reap().
    enum class Due { Setup, Posted, Reap };

    void push(Due due) {
        {
            std::lock_guard lock(mutex_);
            due_.push_back(due);
        }
        wakeup_.notify_one();
    }
    // Runs on the thread that called run() and takes one request at a time, first in, first out.
    // Set-up goes through the same queue, so what it posts or closes is dealt with only after it
    // has returned.
    void run_loop() override {
        loop_ran = true;
        push(Due::Setup);
        for (;;) {
            Due due{};
            {
                std::unique_lock lock(mutex_);
                // The condition is checked before sleeping and after each wake-up, so neither an
                // early notification nor a spurious one does harm. If nothing comes for 60
                // seconds, the test fails and does not hang.
                if (!wakeup_.wait_for(lock, 60s, [&] { return quit_ || !due_.empty(); })) {
                    ADD_FAILURE() << "the loop waited for a wake-up in vain";
                    return;
                }
                // Quitting goes ahead of anything still queued: those requests are never taken.
                if (quit_) return;
                due = due_.front();
                due_.pop_front();
            }
            // Handled with the mutex released. Set-up and tasks call back into wake(),
            // schedule_reap() and quit_loop(), which lock the same mutex, and holding it here
            // would deadlock.
            if (due == Due::Setup) run_setup();
            if (due == Due::Posted) {
                // Counted before the tasks run, so a task reads the number of its own round.
                ++rounds;
                run_posted();
            }
            if (due == Due::Reap) reap();
        }
    }
    void quit_loop(int) override {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, or the loop could check the flag, miss the change and go to
            // sleep after the notification.
            quit_ = true;
        }
        wakeup_.notify_one();
    }
    bool wake() override {
        ++wakes;
        push(Due::Posted);
        return true;
    }
    void schedule_reap() override { push(Due::Reap); }
    shell::Result<std::unique_ptr<shell::CoreWindow>> make_window(shell::WindowSpec spec) override {
        // Refused before a serial is used up, so serials number the windows really made, across
        // all labels: "a", "b" and a second "a" get 1, 2 and 3.
        if (unmakeable.count(spec.label)) return shell::fail("the backend cannot make it");
        return std::unique_ptr<shell::CoreWindow>(std::make_unique<TestWindow>(spec.label, ++serial_, log));
    }
    shell::Result<std::unique_ptr<shell::CoreTray>> make_tray(shell::TraySpec spec) override {
        return std::unique_ptr<shell::CoreTray>(std::make_unique<TestTray>(spec.id, log));
    }
    void setup_failed() override { log.add("setup_failed"); }

    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::deque<Due> due_;
    bool quit_ = false;
    int serial_ = 0;
};

// Records what the core tells it; can ask to exit at init or close each window it is shown.
class TestService final : public shell::Service {
public:
    TestService(fakes::Log& log, std::optional<int> exit_at_init = {}) : log_(log), exit_at_init_(exit_at_init) {}
    bool close_new_windows = false;
    std::string_view name() const override { return "test"; }
    shell::Result<Flow> init(shell::App&) override {
        // With a code given, the service asks to exit before the loop starts; otherwise the start
        // goes on.
        if (exit_at_init_) return Flow{true, *exit_at_init_};
        return Flow{};
    }
    void on_window_created(shell::App& app, shell::Window& window) override {
        log_.add("service.created:" + window.label());
        // Closes the window from inside the notification, while create_window() is still at work
        // on it. The cast holds because LoopApp is the application in all these tests.
        if (close_new_windows) static_cast<LoopApp&>(app).close(window.label());
    }
    void on_exit(shell::App&) override { log_.add("service.exit"); }

private:
    fakes::Log& log_;
    std::optional<int> exit_at_init_;
};

// The application as a backend's build() makes it; `log` is where its parts record.
struct Made {
    std::unique_ptr<shell::Application> application;
    // Not owned: use it only while `application` is alive.
    LoopApp* app = nullptr;
};
Made make(shell::Builder builder, fakes::Log& log) {
    auto app = std::make_unique<LoopApp>(std::move(builder), log);
    // Taken before the move, as init_services() takes over the ownership.
    LoopApp* raw = app.get();
    auto built = shell::AppCore::init_services(std::move(app));
    EXPECT_TRUE(built) << built.error().message;
    return {built ? std::move(*built) : nullptr, raw};
}

LoopApp& loop_app(shell::App& app) { return static_cast<LoopApp&>(app); }

// Waits for the thread to end, so the work may use the caller's locals by reference and the caller
// may read its results without a lock.
void on_thread(const std::function<void()>& work) { std::thread(work).join(); }

constexpr int kThreads = 4, kTasks = 300;

TEST(AppCore, PostedTasksRunOnTheUiThreadInTheOrderEachThreadPostedThem) {
    std::vector<std::pair<int, int>> ran;  // (thread, task); the UI thread is -1
    std::vector<std::thread> threads;
    bool all_on_ui_thread = true;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        auto record = [&](int thread, int task) {
            // The two numbers are copied because record() has returned by the time the task runs.
            // The list and the flag are the test's locals, written without a lock since the tasks
            // are expected on the UI thread alone.
            return [&, thread, task](shell::App& a) {
                all_on_ui_thread = all_on_ui_thread && loop_app(a).on_ui_thread();
                ran.emplace_back(thread, task);
                // 4 * 300 tasks from the threads and 3 from the UI thread make 1203; whichever
                // runs last ends the loop. A lost task would therefore show up as the loop's
                // 60-second failure.
                if (ran.size() == std::size_t{kThreads} * kTasks + 3) a.exit(0);
            };
        };
        // A task posted by a task waits for the next round, behind what was queued before it.
        app.post([&, record](shell::App& a) {
            record(-1, 0)(a);
            // The round is copied when the task is posted, so the check compares the round that
            // posted it with the round that runs it.
            a.post([&, record, round = loop_app(a).rounds](shell::App& later) {
                EXPECT_GT(loop_app(later).rounds, round);
                record(-1, 2)(later);
            });
        });
        // Posted during set-up, before any task has run. It is thus queued ahead of the task that
        // the first one posts, which gives 0, 1, 2 for the UI thread.
        app.post(record(-1, 1));
        // The threads may still be posting after set-up has returned, so their tasks compete with
        // a running loop.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&app, record, t] {
                for (int i = 0; i < kTasks; ++i) app.post(record(t, i));
            });
        return {};
    });
    fakes::Log log;
    Made made = make(std::move(builder), log);
    EXPECT_EQ(made.application->run(), 0);
    // A thread can still be on its way out of its last post() when that task has already run, so
    // the threads are joined even though the loop is over.
    for (auto& t : threads) t.join();

    EXPECT_TRUE(all_on_ui_thread);
    ASSERT_EQ(ran.size(), std::size_t{kThreads} * kTasks + 3);
    std::vector<int> ui;
    std::vector<int> next(kThreads, 0);
    for (const auto& [thread, task] : ran) {
        if (thread < 0) {
            ui.push_back(task);
            continue;
        }
        // Tasks of different threads may mix in any order; each thread's own must count up from 0.
        EXPECT_EQ(task, next[thread]) << "thread " << thread;
        // Goes on from the task seen, so one gap gives one failure at that point: if 7 follows 5,
        // the next one expected is 8.
        next[thread] = task + 1;
    }
    EXPECT_EQ(ui, (std::vector<int>{0, 1, 2}));
    // Once the program has ended, a post is dropped: nothing wakes the loop for it.
    const int wakes = made.app->wakes;
    made.app->post([&](shell::App&) { ran.emplace_back(-1, 99); });
    EXPECT_EQ(made.app->wakes, wakes);
}

TEST(AppCore, AClosedWindowLeavesAtOnceAndIsFreedFromTheLoop) {
    shell::Builder builder;
    std::vector<std::string> at_reap;
    builder.setup([&](shell::App& a) -> shell::Result<void> {
        LoopApp& app = loop_app(a);
        EXPECT_TRUE(app.create_window(labelled("a")));
        EXPECT_TRUE(app.create_window(labelled("b")));
        app.close("a");
        // Gone from the registry, its label free again, and not freed inside its own handler.
        EXPECT_EQ(app.window("a"), nullptr);
        EXPECT_EQ(std::ranges::count(app.log.entries, "a.freed"), 0);
        EXPECT_TRUE(app.create_window(labelled("a")));
        // Relies on the close having asked for its reap before this post: the loop takes requests
        // in order, so the log copied here must already show the first "a" freed.
        app.post([&](shell::App& later) {
            at_reap = loop_app(later).log.entries;
            // The first "a" was 1 and "b" 2, so 3 proves that the label now leads to the new
            // window.
            EXPECT_EQ(loop_app(later).test_window("a")->serial, 3);
            EXPECT_TRUE(later.window("b"));
            later.exit(0);
        });
        return {};
    });
    fakes::Log log;
    Made made = make(std::move(builder), log);
    made.application->run();
    // Counted in the copy taken inside the loop, because the shutdown frees the remaining windows
    // too and would blur the count.
    EXPECT_EQ(std::ranges::count(at_reap, "a.freed"), 1);
    EXPECT_EQ(std::ranges::count(at_reap, "b.freed"), 0);
}

TEST(AppCore, AWindowIsStartedShownToTheServicesThenFinishedOrItsCreationFails) {
    const struct {
        const char* label;
        bool closed_by_service;
        const char* error;  // nullptr: created
        std::vector<std::string> log;
    } cases[] = {
        {"main", false, nullptr, {"main.start", "service.created:main", "main.finish_start"}},
        {"", false, "a window needs a label", {}},
        {"taken", false, "exists already", {}},
        {"bad", false, "the backend cannot make it", {}},
        {"shut", true, "closed while it was being created", {"shut.start", "service.created:shut", "shut.destroy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fakes::Log log;
        auto service = std::make_unique<TestService>(log);
        service->close_new_windows = c.closed_by_service;
        // Keeps the service within reach after its ownership has moved to the builder.
        TestService& seen = *service;
        shell::Builder builder;
        builder.service(std::move(service));
        builder.setup([&](shell::App& a) -> shell::Result<void> {
            LoopApp& app = loop_app(a);
            app.unmakeable = {"bad"};
            // Off while "taken" is made, or the service would close that window as well; then set
            // as the case wants it.
            seen.close_new_windows = false;
            EXPECT_TRUE(app.create_window(labelled("taken")));
            seen.close_new_windows = c.closed_by_service;
            // Drops the entries that making "taken" left, so the comparison below covers this
            // case's window alone.
            app.log.entries.clear();
            shell::Window* before = app.window(c.label);
            auto made = app.create_window(labelled(c.label));
            if (c.error) {
                EXPECT_NE(error_of(made).find(c.error), std::string::npos) << error_of(made);
                EXPECT_EQ(app.window(c.label), before);  // none, or the one that had the label
            } else {
                EXPECT_TRUE(made && *made == app.window(c.label));
            }
            EXPECT_EQ(app.log.entries, c.log);
            app.post([](shell::App& later) { later.exit(0); });
            return {};
        });
        Made made = make(std::move(builder), log);
        EXPECT_EQ(made.application->run(), 0);
    }
}

TEST(AppCore, AWindowOperationFromAnotherThreadReachesTheLiveWindowOfItsLabelOrNothing) {
    std::vector<std::string> applied;  // "<op>@<window serial>"
    // Makes an operation that notes the serial of the window it was really given, which tells an
    // old "a" from a new one. The name is copied, as the operation may run long after this call.
    auto op = [&](std::string name) {
        return std::function<shell::Result<void>(TestWindow&)>([&, name](TestWindow& w) -> shell::Result<void> {
            applied.push_back(name + "@" + std::to_string(w.serial));
            return {};
        });
    };
    shell::Builder builder;
    builder.setup([&](shell::App& a) -> shell::Result<void> {
        LoopApp& app = loop_app(a);
        EXPECT_TRUE(app.create_window(labelled("a")));  // serial 1
        EXPECT_TRUE(app.create_window(labelled("b")));  // serial 2
        TestWindow& a1 = *app.test_window("a");
        TestWindow& b = *app.test_window("b");
        // Both windows are still alive here, and success from another thread means only that the
        // operation was queued.
        on_thread([&] {
            EXPECT_TRUE(app.apply_to_window(a1, "first", op("first")));
            EXPECT_TRUE(app.apply_to_window(b, "lost", op("lost")));
        });
        EXPECT_TRUE(applied.empty());  // posted, not run on the caller's thread
        app.close("a");
        EXPECT_TRUE(app.create_window(labelled("a")));  // serial 3
        // Closed but not yet freed, since reaping waits for the loop; that is why the reference
        // `b` can still be used below.
        app.close("b");
        // On the UI thread: at once, and a window that is gone is an error.
        EXPECT_EQ(error_of(app.apply_to_window(b, "gone", op("gone"))), "the window is gone");
        EXPECT_TRUE(app.apply_to_window(*app.test_window("a"), "now", op("now")));
        EXPECT_EQ(applied, (std::vector<std::string>{"now@3"}));
        // Posted behind "first" and "lost", so both have had their turn before the loop is told to
        // quit.
        app.post([](shell::App& later) { later.exit(0); });
        return {};
    });
    fakes::Log log;
    Made made = make(std::move(builder), log);
    made.application->run();
    // "first" was asked for on window 1 but ran on window 3, which had its label by then; "lost"
    // found no "b" and left nothing. "now" comes first because it did not wait for set-up to end.
    EXPECT_EQ(applied, (std::vector<std::string>{"now@3", "first@3"}));
}

TEST(AppCore, SetUpAndExitPaths) {
    enum class Step { Succeed, Fail, QuitThenFail };
    const struct {
        const char* name;
        Step setup;
        std::optional<int> service_exit;  // a service that asks to exit at init (a second instance)
        int code;
        std::vector<std::string> log;
    } cases[] = {
        {"set-up succeeds, quit later",
         Step::Succeed,
         {},
         0,
         {"setup", "service.exit", "tray.remove", "main.destroy", "main.freed"}},
        // Nothing ran, so the services' exit handling (which saves the window state) does not.
        {"set-up fails", Step::Fail, {}, 1, {"setup", "setup_failed", "tray.remove", "main.destroy", "main.freed"}},
        {"a quit while setting up is no failure",
         Step::QuitThenFail,
         {},
         0,
         {"setup", "service.exit", "tray.remove", "main.destroy", "main.freed"}},
        {"a service asks to exit", Step::Succeed, 7, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Log log;
        shell::Builder builder;
        builder.service(std::make_unique<TestService>(log, c.service_exit));
        builder.setup([&](shell::App& a) -> shell::Result<void> {
            LoopApp& app = loop_app(a);
            app.log.add("setup");
            EXPECT_TRUE(app.create_window(labelled("main")));
            EXPECT_TRUE(app.create_tray(tray_spec("tray")));
            EXPECT_FALSE(app.create_tray(tray_spec("tray")));  // one icon of an id
            // The exit comes before the error is returned, and that order is what the case is
            // about: the error after it must not turn the code into 1 or log "setup_failed".
            if (c.setup == Step::QuitThenFail) app.exit(0);
            if (c.setup != Step::Succeed) return shell::fail("no window today");
            app.post([](shell::App& later) { later.exit(0); });
            return {};
        });
        Made made = make(std::move(builder), log);
        EXPECT_EQ(made.application->run(), c.code);
        // A service that asks to exit ends the run before the loop is entered, so set-up never
        // runs and its log stays empty.
        EXPECT_EQ(made.app->loop_ran, !c.service_exit);
        // Destroying the application is what logs the freeing of the window, so the log is
        // compared only afterwards. `made.app` must not be used from here on.
        made.application.reset();
        // What the start of a window and the services' sight of it add is another test's.
        std::erase_if(log.entries,
                      [](const std::string& e) { return e.ends_with("start") || e.starts_with("service.created"); });
        EXPECT_EQ(log.entries, c.log);
    }
}

}  // namespace
