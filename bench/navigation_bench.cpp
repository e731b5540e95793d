// The navigation policy per call for the targets a session meets: the launcher page, service
// pages, a sign-in detour host and an outside site (handed over).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "navigation.h"
#include "url/url.h"

namespace {

url::Url parsed(const char* text) { return *url::parse(text); }

void run(benchmark::State& state, const char* target, bool sso) {
    std::size_t opened = 0;
    ormel::NavigationPolicy policy("ormel.example", {"ormel", "app.invalid"},
                                   [&](const url::Url& u) { opened += u.href().size(); });
    // The detour's state is set by a service page, as a session sets it.
    const url::Url detour = parsed("https://ormel.example/ormel/sso/start");
    const url::Url u = parsed(target);
    for (auto _ : state) {
        if (sso && !policy.sso_active()) (void)policy.allow_navigation(detour);
        benchmark::DoNotOptimize(policy.allow_navigation(u));
    }
    benchmark::DoNotOptimize(opened);
}

void BM_LauncherPage(benchmark::State& s) { run(s, "ormel://app.invalid/index.html", false); }
void BM_ServiceHome(benchmark::State& s) { run(s, "https://ormel.example/ormel/login", false); }
void BM_ServiceDeepPage(benchmark::State& s) {
    run(s, "https://ormel.example:8443/ormel/mail/inbox/thread/1234?view=full#m5", false);
}
void BM_SignInDetourHost(benchmark::State& s) { run(s, "https://idp.example/oauth2/authorize?client_id=x", true); }
void BM_OutsideSite(benchmark::State& s) { run(s, "https://elsewhere.example/some/article?ref=ormel", false); }
void BM_MailAddress(benchmark::State& s) { run(s, "mailto:someone@ormel.example", false); }

BENCHMARK(BM_LauncherPage);
BENCHMARK(BM_ServiceHome);
BENCHMARK(BM_ServiceDeepPage);
BENCHMARK(BM_SignInDetourHost);
BENCHMARK(BM_OutsideSite);
BENCHMARK(BM_MailAddress);

}  // namespace

BENCHMARK_MAIN();
