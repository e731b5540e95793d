// The dispatch of set_badge (argument reading, overlay and tray from images decoded once) and of
// get_autostart, over the shell doubles and an in-memory desktop.
#include <benchmark/benchmark.h>

#include "../tests/unit/fakes.h"
#include "commands.h"

namespace {

// Answers each desktop call at once with a fixed result and ignores its arguments, so the
// benchmarks time the dispatch and no real desktop work.
class NullDesktopServices final : public ormel::DesktopServices {
public:
    shell::Result<bool> autostart_enabled() override { return true; }
    shell::Result<void> enable_autostart() override { return {}; }
    shell::Result<void> disable_autostart() override { return {}; }
    shell::Result<void> open_link(std::string_view) override { return {}; }
    shell::Result<void> show_desktop_notification(ormel::desktop::DesktopNotification) override { return {}; }
    shell::Result<void> show_fallback_notification(std::string_view, std::string_view) override { return {}; }
};

struct Setup {
    fakes::FakeApp app;
    NullDesktopServices desktop;
    // Fetched while Setup is built, before a timed loop starts, so the cost of getting the images
    // stays out of the figures.
    const ormel::BadgeImages& images = ormel::embedded_badge_images();
    // The window carries the label "main" that the benchmarks pass to dispatch.
    Setup() {
        app.add_window("main");
        shell::TraySpec spec;
        spec.id = "ormel-tray";
        (void)app.create_tray(std::move(spec));
    }
};

// The argument only picks one of two inputs: zero sends a count of 0, anything else a count of 7,
// so another Arg value needs its own JSON text.
void BM_SetBadge(benchmark::State& state) {
    Setup s;
    const shell::Json args = shell::Json::parse(state.range(0) ? R"({"count":7})" : R"({"count":0})");
    for (auto _ : state) {
        // The fake app lives through the whole run, so its log is emptied each time to keep it
        // from growing with the iterations.
        s.app.log.entries.clear();
        auto reply =
            ormel::dispatch({"set_badge", args, "main", "https://ormel.example/ormel", s.app}, s.desktop, s.images);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_SetBadge)->Arg(0)->Arg(7);

void BM_GetAutostart(benchmark::State& state) {
    Setup s;
    const shell::Json args = shell::Json::object();
    for (auto _ : state) {
        auto reply =
            ormel::dispatch({"get_autostart", args, "main", "https://ormel.example/ormel", s.app}, s.desktop, s.images);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_GetAutostart);

// The JSON is parsed before the loop, so only the dispatch of the negative count is timed.
void BM_ArgumentError(benchmark::State& state) {
    Setup s;
    const shell::Json args = shell::Json::parse(R"({"count":-1})");
    for (auto _ : state) {
        auto reply =
            ormel::dispatch({"set_badge", args, "main", "https://ormel.example/ormel", s.app}, s.desktop, s.images);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ArgumentError);

}  // namespace

BENCHMARK_MAIN();
