// In-memory doubles of the window shell for unit tests of the program and the services, of
// the desktop services as the program's handlers see them (`FakeDesktopServices`), and of the
// clock that bounded waits pause on (`FakeClock`).
// Every operation is recorded in order in `log`, so tests can check sequences such as
// show -> unminimize -> focus. A failure can be injected per operation name.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "desktop_services.h"
#include "shell/shell.h"

namespace fakes {

// One sequence shared by the app and the windows and trays it creates, so entries from different
// objects stay in the order the calls were made. It has no locking, so all recorded calls must
// come from one thread at a time.
struct Log {
    std::vector<std::string> entries;
    void add(std::string e) { entries.push_back(std::move(e)); }
};

// Each operation goes through `op`, which writes the public fields below, and the result-returning
// queries read those same fields back through `query`. A test can therefore set a starting state
// directly, run the program's code and check either the fields or the log.
class FakeWindow : public shell::Window {
public:
    // The window keeps the pointer, so the log must outlive it. With a null log the operations
    // still work but leave no entries.
    FakeWindow(std::string label, Log* log) : label_(std::move(label)), log_(log) {}

    // State, directly settable by tests.
    bool visible = true, minimized = false, maximized = false, fullscreen = false, decorated = true;
    // Unlike the other state, this and `activatable` are returned as plain values, so an entry in
    // `failing` has no effect on them.
    bool placeable = true;    // can_place()
    bool activatable = true;  // can_activate()
    shell::PhysicalSize size{1200, 800};
    shell::PhysicalPosition position{0, 0};
    std::vector<shell::Monitor> monitor_list{{{0, 0}, {1920, 1080}}};
    // Holds bare names without arguments: "set_inner_size", not "set_inner_size:800x600".
    // Operations and queries share the set. Some names differ from the method's, such as "focus"
    // for `set_focus`.
    std::set<std::string> failing;  // operation names that return an error
    std::optional<shell::Image> overlay;
    std::vector<std::pair<std::string, shell::Json>> emitted;

    const std::string& label() const override { return label_; }

    shell::Result<void> show() override {
        return op("show", [&] { visible = true; });
    }
    shell::Result<void> hide() override {
        return op("hide", [&] { visible = false; });
    }
    shell::Result<void> unminimize() override {
        return op("unminimize", [&] { minimized = false; });
    }
    shell::Result<void> minimize() override {
        return op("minimize", [&] { minimized = true; });
    }
    shell::Result<void> set_focus() override {
        return op("focus", [] {});
    }

    // Queries can fail but are not logged, so a test's expected sequence does not depend on how
    // often the code looks at the state.
    shell::Result<bool> is_visible() const override { return query("is_visible", visible); }
    shell::Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
    shell::Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
    shell::Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
    shell::Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
    shell::Result<shell::PhysicalSize> inner_size() const override { return query("inner_size", size); }
    shell::Result<shell::PhysicalPosition> outer_position() const override { return query("outer_position", position); }
    shell::Result<std::vector<shell::Monitor>> monitors() const override { return query("monitors", monitor_list); }
    bool can_place() const override { return placeable; }
    bool can_activate() const override { return activatable; }

    // The flag is logged as a digit: passing true on a window labelled "main" gives
    // "main.set_decorations:1". The third argument keeps the failure name free of that digit.
    shell::Result<void> set_decorations(bool d) override {
        return op(
            "set_decorations:" + std::to_string(d), [&] { decorated = d; }, "set_decorations");
    }
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override {
        return op(
            "set_outer_position:" + std::to_string(p.x) + "," + std::to_string(p.y), [&] { position = p; },
            "set_outer_position");
    }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override {
        return op(
            "set_inner_size:" + std::to_string(s.width) + "x" + std::to_string(s.height), [&] { size = s; },
            "set_inner_size");
    }
    // Only the call is recorded; `position` and `size` stay as they were, so a test checks the log
    // for this one.
    shell::Result<void> keep_in_work_area() override {
        return op("keep_in_work_area", [] {});
    }
    shell::Result<void> maximize() override {
        return op("maximize", [&] { maximized = true; });
    }
    shell::Result<void> set_fullscreen(bool f) override {
        return op(
            "set_fullscreen:" + std::to_string(f), [&] { fullscreen = f; }, "set_fullscreen");
    }
    // Belongs to the last overlay change that succeeded, and is 0 once the overlay has been
    // cleared.
    std::uint64_t overlay_count = 0;
    // A null image clears the overlay, and `count` is then ignored: the entry is "overlay:clear"
    // whatever number was passed. An image with count 3 is logged as "overlay:set:3". Both forms
    // fail under the one name "set_overlay_icon".
    shell::Result<void> set_overlay_icon(const shell::Image* image, std::uint64_t count) override {
        return op(
            image ? "overlay:set:" + std::to_string(count) : std::string("overlay:clear"),
            [&] {
                overlay_count = image ? count : 0;
                if (image)
                    overlay = *image;
                else
                    overlay.reset();
            },
            "set_overlay_icon");
    }
    // The log entry holds the event's name alone; the payload is found in `emitted`, which
    // receives only events whose emit succeeded.
    shell::Result<void> emit(std::string_view event, const shell::Json& payload) override {
        return op(
            "emit:" + std::string(event), [&] { emitted.emplace_back(std::string(event), payload); }, "emit");
    }
    shell::Result<void> show_in_folder(std::string_view path) override {
        return op(
            "show_in_folder:" + std::string(path), [] {}, "show_in_folder");
    }

private:
    // Logs first, then checks for an injected failure, and only then applies the change. A failed
    // operation thus appears in the log but leaves the state alone: with "set_inner_size" in
    // `failing`, a request for 800x600 is logged and returns "set_inner_size failed", while `size`
    // keeps its old value. An empty `name` means the entry has no arguments and serves as the
    // failure name itself.
    template <class F>
    shell::Result<void> op(const std::string& entry, F&& apply, const std::string& name = "") {
        const std::string key = name.empty() ? entry : name;
        if (log_) log_->add(label_ + "." + entry);
        if (failing.count(key)) return shell::fail(key + " failed");
        apply();
        return {};
    }
    template <class T>
    shell::Result<T> query(const std::string& name, const T& value) const {
        if (failing.count(name)) return shell::fail(name + " failed");
        return value;
    }

    std::string label_;
    Log* log_;
};

// Entries start with "tray." and not with the id, so the log alone does not tell two trays apart.
class FakeTray : public shell::Tray {
public:
    FakeTray(shell::TraySpec tray_spec, Log* log) : spec(std::move(tray_spec)), log_(log) {}
    shell::TraySpec spec;
    std::optional<shell::Image> icon;
    std::string tooltip;
    // Takes "set_icon" and "set_tooltip"; the tooltip's text is part of the log entry but not of
    // the name.
    std::set<std::string> failing;
    bool hosted = true;  // a tray host shows the icon

    const std::string& id() const override { return spec.id; }
    bool has_host() const override { return hosted; }
    shell::Result<void> set_icon(const shell::Image& image) override {
        if (log_) log_->add("tray.set_icon");
        if (failing.count("set_icon")) return shell::fail("set_icon failed");
        icon = image;
        return {};
    }
    shell::Result<void> set_tooltip(std::string_view t) override {
        if (log_) log_->add("tray.set_tooltip:" + std::string(t));
        if (failing.count("set_tooltip")) return shell::fail("set_tooltip failed");
        tooltip = t;
        return {};
    }

private:
    Log* log_;
};

class FakeApp : public shell::App {
public:
    FakeApp() {
        config_.identifier = "com.pellimar.ormel";
        config_.product_name = "Ormel";
    }

    // Windows and trays hold a pointer to this member. It is declared before them, so it is
    // destroyed after them.
    Log log;
    std::vector<std::string> arguments{"/usr/bin/ormel-desktop"};
    std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<FakeTray>, std::less<>> trays;
    std::vector<shell::WindowSpec> created_specs;
    std::vector<std::unique_ptr<shell::Service>> registered;
    std::optional<int> exit_code;
    std::deque<std::function<void(shell::App&)>> posted;
    bool fail_create_window = false, fail_create_tray = false;

    shell::AppConfig& mutable_config() { return config_; }

    // Adds a window without a log entry, for tests that start with one already open. Reusing a
    // label destroys the earlier window, so references to it become invalid; those to other
    // windows stay valid.
    FakeWindow& add_window(const std::string& label) {
        auto& w = windows[label];
        w = std::make_unique<FakeWindow>(label, &log);
        return *w;
    }
    FakeTray* fake_tray(std::string_view id) {
        auto it = trays.find(id);
        return it == trays.end() ? nullptr : it->second.get();
    }
    // Runs tasks in posting order, including those posted by a running task, until none are left.
    // A task that always posts itself again would keep this from returning.
    void run_posted() {
        while (!posted.empty()) {
            // The task leaves the queue before it runs, so a nested `run_posted` does not run it a
            // second time.
            auto task = std::move(posted.front());
            posted.pop_front();
            task(*this);
        }
    }

    const std::vector<std::string>& args() const override { return arguments; }
    const shell::AppConfig& config() const override { return config_; }
    shell::LocalOrigin origin{"ormel", "app.invalid"};
    shell::LocalOrigin local_origin() const override { return origin; }

    shell::Window* window(std::string_view label) override {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }
    shell::Tray* tray(std::string_view id) override { return fake_tray(id); }

    // The attempt is logged even when it fails, but `created_specs` lists only the windows that
    // were made. Visibility comes from the spec; the remaining state starts at the `FakeWindow`
    // defaults.
    shell::Result<shell::Window*> create_window(shell::WindowSpec spec) override {
        log.add("create_window:" + spec.label);
        if (fail_create_window) return shell::fail("cannot create the window");
        auto& w = add_window(spec.label);
        w.visible = spec.visible;
        created_specs.push_back(std::move(spec));
        return static_cast<shell::Window*>(&w);
    }
    shell::Result<shell::Tray*> create_tray(shell::TraySpec spec) override {
        log.add("create_tray:" + spec.id);
        if (fail_create_tray) return shell::fail("cannot create the tray icon");
        std::string id = spec.id;
        auto& t = trays[id];
        t = std::make_unique<FakeTray>(std::move(spec), &log);
        // The current icon and tooltip start from the tray's own spec, since the parameter has
        // been moved from by now. Later setters change these two and leave `spec` as it was at
        // creation.
        t->icon = t->spec.icon;
        t->tooltip = t->spec.tooltip;
        return static_cast<shell::Tray*>(t.get());
    }
    // Returns to the caller instead of ending the process, so code after the call still runs. A
    // second call replaces `exit_code`, while the log keeps both.
    void exit(int code) override {
        log.add("exit:" + std::to_string(code));
        exit_code = code;
    }
    std::vector<std::string> activation_tokens;
    void set_activation_token(std::string token) override { activation_tokens.push_back(std::move(token)); }
    // Nothing runs here: the task waits until the test calls `run_posted`.
    void post(std::function<void(shell::App&)> task) override { posted.push_back(std::move(task)); }
    std::vector<shell::Service*> services() override {
        std::vector<shell::Service*> out;
        for (auto& s : registered) out.push_back(s.get());
        return out;
    }

private:
    shell::AppConfig config_;
};

// The desktop services behind ormel::DesktopServices, in memory. Every call is recorded in `calls`
// ("query", "enable", "disable", "open", "desktop", "fallback"); each can be made to fail.
struct DesktopState {
    // While this is nullopt, enabling and disabling can still succeed but do not give it a value,
    // so the query goes on failing.
    std::optional<bool> registered = false;  // start at login; nullopt: the query fails
    bool fail_enable = false, fail_disable = false, fail_open = false;
    bool fail_desktop_notification = false, fail_fallback = false;
    std::vector<std::string> calls;
    std::vector<std::string> opened;  // every address handed over, whether it opened or not
    // Unlike `opened`, this and `fallbacks` hold only what was shown successfully; failed attempts
    // are seen in `calls`.
    std::vector<ormel::desktop::DesktopNotification> notifications;
    std::vector<std::pair<std::string, std::string>> fallbacks;
};

// Keeps a reference to state owned by the test, which must outlive this object. The test can thus
// inspect calls and switch failures on after handing the object over.
class FakeDesktopServices final : public ormel::DesktopServices {
public:
    explicit FakeDesktopServices(DesktopState& s) : s_(s) {}
    shell::Result<bool> autostart_enabled() override {
        s_.calls.push_back("query");
        if (!s_.registered) return shell::fail("query failed");
        return *s_.registered;
    }
    shell::Result<void> enable_autostart() override {
        s_.calls.push_back("enable");
        if (s_.fail_enable) return shell::fail("cannot write the autostart entry");
        if (s_.registered) s_.registered = true;
        return {};
    }
    shell::Result<void> disable_autostart() override {
        s_.calls.push_back("disable");
        if (s_.fail_disable) return shell::fail("cannot remove the autostart entry");
        if (s_.registered) s_.registered = false;
        return {};
    }
    shell::Result<void> open_link(std::string_view uri) override {
        s_.calls.push_back("open");
        s_.opened.emplace_back(uri);
        if (s_.fail_open) return shell::fail("no default browser");
        return {};
    }
    shell::Result<void> show_desktop_notification(ormel::desktop::DesktopNotification n) override {
        s_.calls.push_back("desktop");
        if (s_.fail_desktop_notification) return shell::fail("no notification server");
        s_.notifications.push_back(std::move(n));
        return {};
    }
    shell::Result<void> show_fallback_notification(std::string_view title, std::string_view body) override {
        s_.calls.push_back("fallback");
        if (s_.fail_fallback) return shell::fail("the fallback failed too");
        s_.fallbacks.emplace_back(title, body);
        return {};
    }

private:
    DesktopState& s_;
};

// A clock whose pauses take no real time: each one moves it on by its length. It runs with
// the steady clock besides, so a deadline taken from it is never shorter than asked for.
// Safe to share between threads.
class FakeClock final : public base::Clock {
public:
    // After two pauses of 250 ms this reads 500 ms ahead of the steady clock, so a loop that waits
    // for a deadline reaches it after the usual number of pauses, without the real delay.
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now() + slept(); }
    void sleep_for(std::chrono::milliseconds pause) override { slept_ms_ += pause.count(); }
    // The pauses' total.
    [[nodiscard]] std::chrono::milliseconds slept() const { return std::chrono::milliseconds(slept_ms_.load()); }

private:
    // Atomic so that pauses from several threads add up without loss; a pause in one thread moves
    // the time on for all of them.
    std::atomic<std::chrono::milliseconds::rep> slept_ms_{0};
};

}  // namespace fakes
