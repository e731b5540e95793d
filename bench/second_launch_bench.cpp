// What a second launch costs until it may exit: finding the running instance's socket,
// sending the frame and waiting for the answer, against a first instance whose GLib loop
// runs on another thread. Also the start-up read of a saved window-state file.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../tests/unit/fakes.h"
#include "desktop/linux/instance_socket_glib.h"
#include "desktop/single_instance.h"
#include "desktop/window_state_file.h"

namespace {

void BM_SecondLaunchHandOver(benchmark::State& state) {
    g_autofree char* runtime = g_dir_make_tmp("ormel-bench-instance-XXXXXX", nullptr);
    if (!runtime || chmod(runtime, 0700) != 0) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");

    fakes::FakeApp first_app;
    std::atomic<int> received{0};
    ormel::desktop::SingleInstanceService first(
        [&](shell::App&, const std::vector<std::string>&, const std::string&) { received.fetch_add(1); },
        std::make_unique<ormel::desktop::SocketInstanceTransport>());
    auto flow = first.init(first_app);
    if (!flow || flow->exit || !first.listening()) {
        state.SkipWithError("could not become the first instance");
        return;
    }
    // The first instance's event loop: the default context, run on its own thread.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread loop_thread([loop] { g_main_loop_run(loop); });

    fakes::FakeApp second_app;
    second_app.arguments = {"/usr/bin/ormel-desktop", "--hidden"};
    for (auto _ : state) {
        ormel::desktop::SingleInstanceService second(nullptr,
                                                     std::make_unique<ormel::desktop::SocketInstanceTransport>());
        auto second_flow = second.init(second_app);
        benchmark::DoNotOptimize(second_flow);
    }
    state.counters["callbacks"] = received.load();

    // Stop the loop from inside so it no longer runs when the service's sources go.
    g_idle_add(
        [](gpointer l) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    loop_thread.join();
    g_main_loop_unref(loop);
    first.on_exit(first_app);
    std::filesystem::remove_all(runtime);
}
BENCHMARK(BM_SecondLaunchHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParseWindowState(benchmark::State& state) {
    const std::string text = ormel::desktop::serialize_window_state(
        {{"main", {.width = 1800, .height = 1200, .x = -1400, .y = 90, .prev_x = 10, .prev_y = 20}}});
    for (auto _ : state) {
        auto records = ormel::desktop::parse_window_state(text);
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_ParseWindowState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
