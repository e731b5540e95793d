// Parsing speed of the URL library. Each iteration parses one input, cycling through a set,
// so the Time column is the mean time per URL; "urls/s" is the matching rate.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct Input {
    std::string text;
    std::optional<url::Url> base;
};

std::vector<Input> wpt_inputs()
{
    std::vector<Input> inputs;
    std::ifstream file(std::string(URL_TESTDATA_DIR) + "/urltestdata.json");
    if (!file) return inputs;
    for (const auto& test : nlohmann::json::parse(file)) {
        if (!test.is_object()) continue;
        Input input{test.at("input").get<std::string>(), std::nullopt};
        // Bases are parsed once, outside the timing.
        if (!test.at("base").is_null()) input.base = url::parse(test.at("base").get<std::string>());
        inputs.push_back(std::move(input));
    }
    return inputs;
}

std::vector<Input> plain(std::initializer_list<const char*> texts)
{
    std::vector<Input> inputs;
    for (const char* text : texts) inputs.push_back({text, std::nullopt});
    return inputs;
}

std::vector<Input> service_inputs()
{
    return plain({
        "https://localhost:8443/ormel/login",
        "https://localhost:8443/ormel/",
        "https://ormel.pellimar.example/ormel/sso/callback?code=4%2F0AX4XfWh-8kHQe3Zs9rT1yLmN&state=af0ifjsldkj",
        "https://ormel.pellimar.example/ormel/api/v1/messages?since=2024-05-01T10%3A00%3A00Z&limit=50",
        "https://sso.pellimar.example/oauth2/authorize?response_type=code&client_id=ormel-desktop&redirect_uri=https%3A%2F%2Formel.pellimar.example%2Formel%2Fsso%2Fcallback&scope=openid%20profile",
        "https://ormel.pellimar.example/ormel/files/Quarterly%20Report.pdf#page=3",
        "http://127.0.0.1:8443/ormel/health",
        "https://cdn.pellimar.example/assets/app.3f9a2c.js",
        "ormel://app.invalid/launcher/index.html",
        "mailto:support@pellimar.example?subject=Ormel",
    });
}

std::vector<Input> idn_inputs()
{
    return plain({
        "https://b\xC3\xBC" "cher.example/",
        "https://fa\xC3\x9F.de/stra\xC3\x9F" "e",
        "https://\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.com/",
        "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
        "https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.\xD8\xA5\xD8\xAE\xD8\xAA\xD8\xA8\xD8\xA7\xD8\xB1/",
        "https://xn--bcher-kva.example/",
        "https://ORMEL.Pellimar.EXAMPLE/",
    });
}

std::vector<Input> ip_inputs()
{
    return plain({
        "https://[::1]:8443/ormel/login",
        "https://[2001:db8:85a3::8a2e:370:7334]/",
        "http://[::ffff:192.0.2.128]/",
        "http://[fe80:0:0:0:0:0:0:1]/",
        "http://192.168.0.1/",
        "http://0x7f.1/",
    });
}

void parse_cycling(benchmark::State& state, const std::vector<Input>& inputs)
{
    if (inputs.empty()) {
        state.SkipWithError("no inputs (test data not found)");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Input& input = inputs[i];
        auto parsed = url::parse(input.text, input.base ? &*input.base : nullptr);
        benchmark::DoNotOptimize(parsed);
        i = i + 1 == inputs.size() ? 0 : i + 1;
    }
    const auto urls = static_cast<double>(state.iterations());
    state.counters["urls/s"] = benchmark::Counter(urls, benchmark::Counter::kIsRate);
    // Seconds per URL, shown with an SI prefix ("95n" is 95 ns).
    state.counters["time/url"] = benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(inputs.size()) + " inputs");
}

void BM_UrlTestData(benchmark::State& state)
{
    static const auto inputs = wpt_inputs();
    parse_cycling(state, inputs);
}

void BM_ServiceAddresses(benchmark::State& state)
{
    static const auto inputs = service_inputs();
    parse_cycling(state, inputs);
}

void BM_IdnHosts(benchmark::State& state)
{
    static const auto inputs = idn_inputs();
    parse_cycling(state, inputs);
}

void BM_IpHosts(benchmark::State& state)
{
    static const auto inputs = ip_inputs();
    parse_cycling(state, inputs);
}

void BM_WebAddress(benchmark::State& state)
{
    static const auto inputs = service_inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        auto parsed = url::parse_web_address(inputs[i].text);
        benchmark::DoNotOptimize(parsed);
        i = i + 1 == inputs.size() ? 0 : i + 1;
    }
    state.counters["urls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_UrlTestData)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ServiceAddresses)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdnHosts)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IpHosts)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WebAddress)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
