// Reading command arguments with the bridge's type rules, and the bridge's error texts.
#include "shell/bridge_args.h"

#include <limits>

namespace shell::args {
namespace {

// The offending value as the error shows it: JSON text, ASCII only, cut short so a page
// cannot make an error text arbitrarily long.
std::string describe(const Json& value) {
    constexpr std::size_t kMax = 48;
    std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    if (text.size() > kMax) {
        text.resize(kMax);
        text += "...";
    }
    return text;
}

Unexpected<Error> missing(std::string_view command, std::string_view key) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
                std::string(command) + " missing required key " + std::string(key));
}

Unexpected<Error> wrong(std::string_view command, std::string_view key, std::string_view expected, const Json& found) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
                std::string(expected) + ", found " + describe(found));
}

// The value under `key`, or nullptr when missing; a value that is not an object has no keys.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> string(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    if (!v->is_string()) return wrong(command, key, "a string", *v);
    return v->get<std::string>();
}

Result<std::string> short_string(std::string_view command, const Json& args, std::string_view key,
                                 std::size_t max_bytes) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    if (!v->is_string() || v->get_ref<const std::string&>().size() > max_bytes)
        return wrong(command, key, "a string of at most " + std::to_string(max_bytes) + " bytes", *v);
    return v->get<std::string>();
}

Result<std::uint32_t> u32(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    // The reader keeps how a number was written: only an unsigned integer literal (no sign,
    // fraction or exponent) is number_unsigned; "-1" is number_integer, "3.0" number_float.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return wrong(command, key, "an unsigned 32-bit integer", *v);
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

Result<bool> boolean(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    if (!v->is_boolean()) return wrong(command, key, "a boolean", *v);
    return v->get<bool>();
}

Result<std::optional<std::string>> optional_string(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong(command, key, "a string or null", *v);
    return std::optional<std::string>(v->get<std::string>());
}

}  // namespace shell::args

namespace shell::bridge_text {

std::string not_allowed(std::string_view request) {
    return std::string(request) + " not allowed: the calling page or window has no permission for it";
}

std::string not_found(std::string_view request) { return "command " + std::string(request) + " not found"; }

std::string invalid_payload(std::string_view request) {
    return "invalid payload for " + std::string(request) + ": the arguments are not valid JSON";
}

std::string not_top_frame(std::string_view request) {
    return std::string(request) + " not allowed: only the window's top frame may call native commands";
}

std::string too_many_subscriptions(std::string_view request, std::size_t limit) {
    return std::string(request) + " refused: a page holds at most " + std::to_string(limit) + " subscriptions";
}

}  // namespace shell::bridge_text
