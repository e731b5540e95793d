#include "shell/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "url/url.h"

namespace shell::log {
namespace {

// G_MESSAGES_DEBUG as the process started with it: read once, since the environment is not
// safe to read while another thread may change it, and a line should cost no lookup.
const std::string& debug_setting() {
    static const std::string setting = [] {
        const char* value = std::getenv("G_MESSAGES_DEBUG");
        return std::string(value ? value : "");
    }();
    return setting;
}

void default_sink(std::string_view domain, Level level, std::string_view message) {
    if (level == Level::Failure) {
        // The program ends right after; a stream that buffers must not keep the line.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
        return;
    }
    if (level == Level::Debug && !debug_enabled(domain, debug_setting())) return;
    const char* kind = level == Level::Debug ? "DEBUG" : "WARNING";
    std::fprintf(stderr, "%.*s-%s: %.*s\n", static_cast<int>(domain.size()), domain.data(), kind,
                 static_cast<int>(message.size()), message.data());
}

std::atomic<Sink> g_sink{default_sink};

}  // namespace

void set_sink(Sink sink) { g_sink.store(sink ? sink : default_sink); }

void write(std::string_view domain, Level level, std::string_view message) { g_sink.load()(domain, level, message); }

bool debug_on(std::string_view domain) {
    return g_sink.load() != default_sink || debug_enabled(domain, debug_setting());
}

bool debug_enabled(std::string_view domain, std::string_view setting) {
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find_first_of(" ,", start);
        if (end == std::string_view::npos) end = setting.size();
        const std::string_view word = setting.substr(start, end - start);
        if (word == "all" || (!word.empty() && word == domain)) return true;
        start = end + 1;
    }
    return false;
}

std::string address(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return "(an address that does not parse)";
    std::string out(parsed->scheme());
    out += ':';
    if (!parsed->host()) return out;
    out += "//";
    out += parsed->host_and_port();
    out += parsed->path();
    return out;
}

}  // namespace shell::log
