#include "desktop/window_state.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "shell/log.h"
#include "desktop/window_state_restore.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kLogDomain = "ormel-window-state";

}  // namespace

struct WindowStateService::State {
    std::unique_ptr<TextStore> store;

    // Every hook runs on the UI thread; the locks keep the cache consistent should that
    // change. The cache lock is recursive because a window operation during a restore may
    // deliver a window event on the same thread before it returns.
    mutable std::recursive_mutex cache_mutex;
    WindowStateMap cache;
    std::set<std::string, std::less<>> tracked;

    // Held while a restore runs; moves and resizes test it without waiting, so the restore's
    // own moves and resizes do not overwrite the record it is applying.
    std::atomic<int> restoring{0};

    struct RestoreGuard {
        explicit RestoreGuard(std::atomic<int>& c) : count(c) { ++count; }
        ~RestoreGuard() { --count; }
        RestoreGuard(const RestoreGuard&) = delete;
        RestoreGuard& operator=(const RestoreGuard&) = delete;
        std::atomic<int>& count;
    };

    // One restore; stops at the first failing window operation, which the user is not told
    // of (it leaves a debug line).
    void restore(shell::Window& window) {
        shell::log::dropped(kLogDomain, try_restore(window),
                            [&] { return "the restore of " + window.label() + " stopped"; });
    }
    shell::Result<void> try_restore(shell::Window& window) {
        const std::string& label = window.label();
        const auto found = cache.find(label);
        if (found != cache.end() && found->second != kDefaultWindowRecord) {
            const WindowRecord record = found->second;
            // NOTE: the monitors are listed before anything changes, so a failing query
            // leaves the window exactly as it was created.
            const std::vector<shell::Monitor> monitors = TRY(window.monitors());
            const Placement placement = window.can_place() ? Placement::Shell : Placement::Compositor;
            for (const RestoreStep& step : plan_restore(record, monitors, placement))
                TRY(apply_restore_step(window, step));
            return {};
        }
        cache.insert_or_assign(label, TRY(record_from_window(window)));
        TRY(window.show());
        return window.set_focus();
    }
};

WindowStateService::WindowStateService(std::unique_ptr<TextStore> store) : state_(std::make_unique<State>()) {
    state_->store = std::move(store);
}

WindowStateService::~WindowStateService() = default;

shell::Result<shell::Service::Flow> WindowStateService::init(shell::App& /*app*/) {
    State& s = *state_;
    std::lock_guard lock(s.cache_mutex);
    s.cache.clear();
    // Every failure here means starting with nothing saved; no message either way.
    auto text = s.store->load();
    if (!text) return Flow{};
    if (auto records = parse_window_state(*text)) s.cache = std::move(*records);
    return Flow{};
}

void WindowStateService::on_window_created(shell::App& /*app*/, shell::Window& window) {
    State& s = *state_;
    {
        State::RestoreGuard restoring(s.restoring);
        std::lock_guard lock(s.cache_mutex);
        s.restore(window);
        // A window whose restore failed early still gets a record to follow its events.
        s.cache.try_emplace(window.label(), kDefaultWindowRecord);
    }
    std::lock_guard lock(s.cache_mutex);
    s.tracked.insert(window.label());
}

void WindowStateService::on_window_event(shell::App& /*app*/, shell::Window& window, const shell::WindowEvent& event) {
    State& s = *state_;
    using Kind = shell::WindowEvent::Kind;
    if (event.kind != Kind::Moved && event.kind != Kind::Resized && event.kind != Kind::CloseRequested) return;
    if (event.kind != Kind::CloseRequested && s.restoring.load() > 0) return;
    std::lock_guard lock(s.cache_mutex);
    if (!s.tracked.contains(window.label())) return;
    const auto found = s.cache.find(window.label());
    if (found == s.cache.end()) return;
    WindowRecord& record = found->second;
    // A state that cannot be queried counts as neither minimized, maximized nor full screen.
    // Full screen's geometry is the screen's, never the window's own.
    const bool fullscreen = window.is_fullscreen().value_or(false);
    switch (event.kind) {
        case Kind::Moved:
            // A window the compositor places has no position of its own to keep.
            if (!window.can_place() || fullscreen || window.is_minimized().value_or(false)) return;
            record.prev_x = record.x;
            record.prev_y = record.y;
            record.x = event.position.x;
            record.y = event.position.y;
            return;
        case Kind::Resized: {
            if (fullscreen || window.is_maximized().value_or(false) || window.is_minimized().value_or(false)) return;
            const auto monitors = window.monitors();
            const shell::PhysicalSize kept =
                clamp_size(event.size, monitors ? largest_work_area(*monitors) : std::nullopt);
            record.width = kept.width;
            record.height = kept.height;
            return;
        }
        case Kind::CloseRequested:
            // The program hides the window instead of closing it; it is refreshed again at exit.
            shell::log::dropped(kLogDomain, refresh_record(window, record),
                                [&] { return "the record of " + window.label() + " was not refreshed"; });
            return;
        default:
            return;
    }
}

void WindowStateService::on_exit(shell::App& app) {
    State& s = *state_;
    std::lock_guard lock(s.cache_mutex);
    if (s.store->location().empty()) return;
    // A run that never had a window (its start-up failed) has nothing new to say: the file,
    // or its absence, stays as it was.
    if (s.tracked.empty()) return;
    for (auto& [label, record] : s.cache) {
        shell::Window* window = app.window(label);
        if (!window) continue;  // gone: keeps its record as last updated
        if (auto refreshed = refresh_record(*window, record); !refreshed) {
            // Nothing is written this time.
            shell::log::dropped(kLogDomain, refreshed, "the window state was not saved");
            return;
        }
    }
    // The store replaces the file atomically: a crash or a full disk during the save leaves
    // the previous state, never a truncated file that would be ignored as invalid at the
    // next start. Failures are silent for the user: the run's state is lost.
    shell::log::dropped(kLogDomain, s.store->save(serialize_window_state(s.cache)), "the window state was not saved");
}

WindowStateMap WindowStateService::records() const {
    std::lock_guard lock(state_->cache_mutex);
    return state_->cache;
}

std::string WindowStateService::file_path() const { return state_->store->location(); }

}  // namespace ormel::desktop
