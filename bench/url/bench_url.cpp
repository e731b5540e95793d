// Parsing speed of the URL library, pinned to one core, median of rounds.
//
//   bench_url [--cpu N] [--rounds R] [--only K]
//
// (--only K measures set K, 1 to 4, alone: handy under a profiler.)
// Four sets, each as ns per URL and as a multiple of a floor measured in the same run on the
// same inputs (copy each input into a fresh std::string and scan it once), so figures from
// different machines compare:
//   (i)   every urltestdata.json input, without its base;
//   (ii)  the urltestdata.json inputs that have a base, against it (parsed beforehand);
//   (iii) 10 000 generated service-like addresses;
//   (iv)  1 000 plain, already normal service addresses.
// Then the validity-only entries, and hostile input families at two sizes, with time and the
// peak heap the parse takes, so that growth with the size shows.
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

// Heap accounting for the hostile families: live and peak bytes through operator new.
namespace {
std::size_t g_live = 0;
std::size_t g_peak = 0;
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping work whose result is unused.
template <class T>
void keep(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

struct Input {
    std::string text;
    const url::Url* base = nullptr;
};

struct Set {
    std::string name;
    std::vector<Input> inputs;
};

// ---- the sets ----

nlohmann::json load_testdata() {
    std::ifstream file(std::string(URL_TESTDATA_DIR) + "/urltestdata.json");
    if (!file) {
        std::fprintf(stderr, "cannot open %s/urltestdata.json\n", URL_TESTDATA_DIR);
        std::exit(1);
    }
    return nlohmann::json::parse(file);
}

// Small deterministic generator, so every run measures the same addresses.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

const char* const kHosts[] = {
    "ormel.pellimar.example",
    "sso.pellimar.example",
    "cdn-3.pellimar.example",
    "files.eu-west-1.pellimar.example",
    "localhost",
    "ormel.test",
    "api.ormel.pellimar.example",
    "tenant-42.ormel.pellimar.example",
};
const char* const kIdnHosts[] = {
    "b\xC3\xBC"
    "cher.pellimar.example",
    "stra\xC3\x9F"
    "e.pellimar.example",
    "\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.example",
    "\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.example",
    "caf\xC3\xA9.pellimar.example",
};
const char* const kSegments[] = {
    "login",         "api",        "v1",       "messages",
    "files",         "sso",        "callback", "assets",
    "app.3f9a2c.js", "inbox",      "settings", "Quarterly%20Report.pdf",
    "team",          "channels",   "general",  "threads",
    "index.html",    "avatar.png",
};
const char* const kQueries[] = {
    "since=2024-05-01T10%3A00%3A00Z&limit=50",
    "code=4%2F0AX4XfWh-8kHQe3Zs9rT1yLmN&state=af0ifjsldkj",
    "redirect_uri=https%3A%2F%2Formel.pellimar.example%2Formel%2Fsso%2Fcallback&scope=openid%20profile",
    "q=status+report&page=2",
    "id=1234567",
    "lang=en-GB&theme=dark",
};
const char* const kFragments[] = {"page=3", "section-2", "msg-88121", "top"};

std::string service_path(Random& random) {
    std::string path = "/ormel";
    const std::uint32_t segments = 1 + random.below(4);
    for (std::uint32_t i = 0; i < segments; ++i) {
        path.push_back('/');
        path += random.pick(kSegments);
    }
    return path;
}

std::string query_and_fragment(Random& random) {
    std::string out;
    if (random.below(100) < 60) {
        out.push_back('?');
        out += random.pick(kQueries);
    }
    if (random.below(100) < 20) {
        out.push_back('#');
        out += random.pick(kFragments);
    }
    return out;
}

// Mostly https://<host>:8443/ormel/... with queries, fragments and percent-escapes, and a
// share of IDN hosts, capitals, userinfo, IPv6 and IPv4 forms and dot segments.
Set service_set() {
    Set set{"(iii) 10 000 service-like addresses", {}};
    Random random{0x5eed1234abcdULL};
    for (int n = 0; n < 10000; ++n) {
        const std::uint32_t kind = random.below(100);
        std::string text;
        if (kind < 70) {
            text = "https://"s + random.pick(kHosts) + ":8443" + service_path(random);
        } else if (kind < 78) {
            text = "https://"s + random.pick(kIdnHosts) + ":8443" + service_path(random);
        } else if (kind < 81) {
            text = "HTTPS://Ormel.Pellimar.EXAMPLE:8443"s + service_path(random);
        } else if (kind < 85) {
            text = "https://user"s + std::to_string(random.below(100)) + ":p%40ss@" + random.pick(kHosts) + ":8443" +
                   service_path(random);
        } else if (kind < 89) {
            static const char* const v6[] = {"[::1]", "[2001:db8:85a3::8a2e:370:7334]", "[fe80:0:0:0:0:0:0:1]",
                                             "[::ffff:192.0.2.128]"};
            text = "https://"s + random.pick(v6) + ":8443" + service_path(random);
        } else if (kind < 94) {
            static const char* const v4[] = {"127.0.0.1", "10.1.2.3", "192.168.0.10", "0x7f.1", "3232235521"};
            text = "https://"s + random.pick(v4) + ":8443" + service_path(random);
        } else {
            text = "https://"s + random.pick(kHosts) + ":8443/ormel/a/./b/../" + random.pick(kSegments);
        }
        text += query_and_fragment(random);
        set.inputs.push_back({std::move(text), nullptr});
    }
    return set;
}

Set plain_set() {
    Set set{"(iv) 1 000 plain normal addresses", {}};
    Random random{0xfeedbeefULL};
    for (int n = 0; n < 1000; ++n) {
        std::string text = "https://"s + random.pick(kHosts) + service_path(random);
        set.inputs.push_back({std::move(text), nullptr});
    }
    return set;
}

// ---- timing ----

struct Figure {
    double ns_per_url;
    double floor_ns_per_url;
};

int g_rounds = 21;

// The time per input of one round: `repeats` passes of `body` over the whole set.
double round_ns(const std::vector<Input>& inputs, const std::function<std::size_t(const Input&)>& body,
                std::size_t repeats) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (std::size_t r = 0; r < repeats; ++r)
        for (const Input& input : inputs) sink += body(input);
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    keep(sink);
    return ns / static_cast<double>(repeats * inputs.size());
}

// How many passes make a round of about 5 ms (after warming up).
std::size_t repeats_for(const std::vector<Input>& inputs, const std::function<std::size_t(const Input&)>& body) {
    std::size_t repeats = 1;
    while (round_ns(inputs, body, repeats) * static_cast<double>(repeats * inputs.size()) < 5e6 && repeats < (1u << 20))
        repeats *= 2;
    return repeats;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median over rounds of the time per input of `body` over the whole set.
double median_ns(const std::vector<Input>& inputs, const std::function<std::size_t(const Input&)>& body) {
    const std::size_t repeats = repeats_for(inputs, body);
    std::vector<double> rounds;
    for (int round = 0; round < g_rounds; ++round) rounds.push_back(round_ns(inputs, body, repeats));
    return median(rounds);
}

// The floor: what any parser that stores its result in a string pays at least.
std::size_t copy_and_scan(const Input& input) {
    std::string copy(input.text);
    keep(copy.data());
    std::size_t stops = 0;
    for (char c : copy) stops += (c == '/' || c == '?' || c == '#' || c == ':') ? 1 : 0;
    keep(stops);
    return stops;
}

std::size_t parse_one(const Input& input) {
    const auto parsed = url::parse(input.text, input.base);
    return parsed ? parsed->href().size() : 1;
}

// The body and the floor in alternate rounds, so that both meet the same load on a shared
// machine.
Figure measure(const Set& set, const std::function<std::size_t(const Input&)>& body) {
    const std::size_t repeats = repeats_for(set.inputs, body);
    const std::size_t floor_repeats = repeats_for(set.inputs, copy_and_scan);
    std::vector<double> rounds, floor_rounds;
    for (int round = 0; round < g_rounds; ++round) {
        rounds.push_back(round_ns(set.inputs, body, repeats));
        floor_rounds.push_back(round_ns(set.inputs, copy_and_scan, floor_repeats));
    }
    return {median(rounds), median(floor_rounds)};
}

void print_row(const std::string& name, std::size_t count, const Figure& figure) {
    std::printf("%-44s %7zu %9.1f %9.1f %8.2f\n", name.c_str(), count, figure.ns_per_url, figure.floor_ns_per_url,
                figure.ns_per_url / figure.floor_ns_per_url);
}

// ---- hostile input ----

struct Family {
    const char* name;
    std::function<std::string(std::size_t)> make;  // the input for a size parameter
    std::size_t small, large;
};

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

void run_families() {
    const Family families[] = {
        {"'/' (path of empty segments)", [](std::size_t n) { return "https://h/"s + std::string(n, '/'); }, 256 * 1024,
         1024 * 1024},
        {"'a/../' dot segments", [](std::size_t n) { return "https://h/"s + repeat("a/../", n); }, 50000, 200000},
        {"'./' dot segments", [](std::size_t n) { return "https://h/"s + repeat("./", n); }, 100000, 400000},
        {"'%2e%2e/' encoded dot segments", [](std::size_t n) { return "https://h/x/"s + repeat("%2e%2e/", n); }, 30000,
         120000},
        {"long query of escapes", [](std::size_t n) { return "https://h/?"s + repeat("%41 \xC3\xA9<'x", n); }, 25000,
         100000},
        {"long path to encode", [](std::size_t n) { return "https://h/"s + repeat("\xC3\xA9 \"{}", n); }, 30000,
         120000},
        {"ASCII labels 'a.'", [](std::size_t n) { return "https://"s + repeat("a.", n) + "example/"; }, 50000, 200000},
        {"non-ASCII labels '\xC3\xBC.'",
         [](std::size_t n) { return "https://"s + repeat("\xC3\xBC.", n) + "example/"; }, 5000, 20000},
        {"'@' signs", [](std::size_t n) { return "https://"s + repeat("u@", n) + "h/"; }, 50000, 200000},
    };
    std::printf("\n%-34s %9s %11s %9s %12s %10s\n", "hostile input", "bytes", "ms/input", "ns/byte", "peak heap",
                "heap/byte");
    for (const Family& family : families) {
        double previous_ms = 0;
        for (const std::size_t size : {family.small, family.large}) {
            const std::string input = family.make(size);
            std::vector<double> times;
            std::size_t peak = 0;
            for (int round = 0; round < 5; ++round) {
                const std::size_t base_live = g_live;
                g_peak = g_live;
                const auto start = Clock::now();
                {
                    const auto parsed = url::parse(input);
                    keep(parsed);
                }
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                peak = g_peak - base_live;
            }
            std::sort(times.begin(), times.end());
            const double ms = times[times.size() / 2];
            std::printf("%-34s %9zu %11.3f %9.2f %12zu %10.2f", size == family.small ? family.name : "", input.size(),
                        ms, ms * 1e6 / static_cast<double>(input.size()), peak,
                        static_cast<double>(peak) / static_cast<double>(input.size()));
            if (size == family.large)
                std::printf("   x%.1f time for x%.1f size", ms / previous_ms,
                            static_cast<double>(family.large) / static_cast<double>(family.small));
            std::printf("\n");
            previous_ms = ms;
        }
    }
}

int pin(int requested) {
    const int cpu = requested >= 0 ? requested : sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        return -1;
    }
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    int cpu = -1;
    int only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cpu") == 0) cpu = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) g_rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = std::atoi(argv[i + 1]);
    }
    cpu = pin(cpu);

    const nlohmann::json data = load_testdata();
    Set no_base{"(i) urltestdata.json inputs, no base", {}};
    Set with_base{"(ii) urltestdata.json inputs with their base", {}};
    std::vector<std::unique_ptr<url::Url>> bases;
    for (const auto& test : data) {
        if (!test.is_object()) continue;
        const auto input = test.at("input").get<std::string>();
        no_base.inputs.push_back({input, nullptr});
        if (test.at("base").is_null()) continue;
        // Bases are parsed once, outside the timing; a case whose base fails is left out.
        auto base = url::parse(test.at("base").get<std::string>());
        if (!base) continue;
        bases.push_back(std::make_unique<url::Url>(std::move(*base)));
        with_base.inputs.push_back({input, bases.back().get()});
    }
    const Set service = service_set();
    const Set plain = plain_set();

    std::printf("bench_url: pinned to CPU %d, median of %d rounds\n", cpu, g_rounds);
    std::printf("floor: copy each input into a fresh std::string and scan it once\n\n");
    std::printf("%-44s %7s %9s %9s %8s\n", "set", "urls", "ns/url", "floor ns", "x floor");
    const Set* const sets[] = {&no_base, &with_base, &service, &plain};
    if (only >= 1 && only <= 4) {
        print_row(sets[only - 1]->name, sets[only - 1]->inputs.size(),
                  {median_ns(sets[only - 1]->inputs, parse_one), 1.0});
        return 0;
    }
    for (const Set* set : sets) print_row(set->name, set->inputs.size(), measure(*set, parse_one));

    std::printf("\nvalidity only\n");
    print_row("url::is_web_address on (iii)", service.inputs.size(),
              measure(service, [](const Input& input) { return std::size_t{url::is_web_address(input.text)}; }));
    print_row("url::is_web_address on (iv)", plain.inputs.size(),
              measure(plain, [](const Input& input) { return std::size_t{url::is_web_address(input.text)}; }));
    print_row("url::can_parse on (i)", no_base.inputs.size(),
              measure(no_base, [](const Input& input) { return std::size_t{url::can_parse(input.text)}; }));

    run_families();
    return 0;
}
