// The bridge's own words. Plain sentences that name what the page asked for; a page shows
// them to nobody, but whoever reads them in a console should see at once what went wrong.
#include "shell/bridge_text.h"

namespace shell::bridge_text {

namespace {

// Adds the quotes only; quotes or control characters inside the name are not escaped.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string not_allowed(std::string_view request) { return "this page may not call " + quoted(request); }

std::string not_found(std::string_view request) { return "there is no command " + quoted(request); }

// The name is empty when the request carried none, and Bridge::handle cuts an overlong one before
// passing it.
std::string unreadable(std::string_view request) {
    if (request.empty()) return "the request cannot be read";
    return "the request for " + quoted(request) + " cannot be read";
}

std::string too_many_subscriptions(std::size_t limit) {
    return "too many subscriptions: a page may hold " + std::to_string(limit);
}

std::string missing_argument(std::string_view command, std::string_view key) {
    return quoted(command) + " needs the argument `" + std::string(key) + "`";
}

// `expected` is one of the phrases below and `found` the value as JSON text, already shortened by
// the caller: "the argument `id` of "x" must be true or false, not 3".
std::string wrong_argument(std::string_view command, std::string_view key, std::string_view expected,
                           std::string_view found) {
    return "the argument `" + std::string(key) + "` of " + quoted(command) + " must be " + std::string(expected) +
           ", not " + std::string(found);
}

std::string a_string() { return "a string"; }
// The limit counts UTF-8 bytes, as args::short_string measures it, so "é" uses up two.
std::string a_short_string(std::size_t max_bytes) {
    return "a string of at most " + std::to_string(max_bytes) + " bytes";
}
// The upper end is 2^32 - 1, the bound args::u32 checks; it also refuses -1 and 3.0.
std::string an_unsigned_32_bit_integer() { return "a whole number from 0 to 4294967295"; }
std::string a_boolean() { return "true or false"; }
std::string a_string_or_null() { return "a string or null"; }

std::string no_message() { return "the bridge got an empty message"; }
std::string no_reply() { return "the bridge could not answer"; }

// Pairs of a placeholder-like name and its text. The first text comes from no_reply(), so both
// uses keep the same wording.
std::vector<std::pair<std::string, std::string>> script_texts() {
    return {
        {"NO_REPLY_TEXT", no_reply()},
        {"NOT_A_CALLBACK_TEXT", "subscribe needs a function to call with each event"},
    };
}

}  // namespace shell::bridge_text
