// Reading command arguments with the bridge's type rules.
#include "shell/bridge_args.h"

#include <limits>

#include "shell/bridge_text.h"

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
    return fail(bridge_text::missing_argument(command, key));
}

Unexpected<Error> wrong(std::string_view command, std::string_view key, const std::string& expected,
                        const Json& found) {
    return fail(bridge_text::wrong_argument(command, key, expected, describe(found)));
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
    if (!v->is_string()) return wrong(command, key, bridge_text::a_string(), *v);
    return v->get<std::string>();
}

Result<std::string> short_string(std::string_view command, const Json& args, std::string_view key,
                                 std::size_t max_bytes) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    if (!v->is_string() || v->get_ref<const std::string&>().size() > max_bytes)
        return wrong(command, key, bridge_text::a_short_string(max_bytes), *v);
    return v->get<std::string>();
}

Result<std::uint32_t> u32(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    // The reader keeps how a number was written: only an unsigned integer literal (no sign,
    // fraction or exponent) is number_unsigned; "-1" is number_integer, "3.0" number_float.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return wrong(command, key, bridge_text::an_unsigned_32_bit_integer(), *v);
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

Result<bool> boolean(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v) return missing(command, key);
    if (!v->is_boolean()) return wrong(command, key, bridge_text::a_boolean(), *v);
    return v->get<bool>();
}

Result<std::optional<std::string>> optional_string(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong(command, key, bridge_text::a_string_or_null(), *v);
    return std::optional<std::string>(v->get<std::string>());
}

}  // namespace shell::args
