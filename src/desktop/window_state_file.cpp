/*
 * Converts the map of window records to JSON text and back. Writing builds the text by hand, which
 * fixes its layout and member order, and leaves only the quoting of labels to the JSON library.
 * Reading narrows from the document to each label's value and then to ten typed fields; a failure
 * at any depth gives up the whole map, not just one record. No state is kept between calls.
 */
#include "desktop/window_state_file.h"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

namespace ormel::desktop {

namespace {

using Json = nlohmann::json;

// A name's position here is the index read_fields asks for, and the array's length is the element
// count a record in array form must have. Swapping "x" and "y" would still parse, but would
// exchange the two values.
constexpr std::array<std::string_view, 10> kFieldNames = {"width",  "height",    "x",       "y",         "prev_x",
                                                          "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// Integers only: 800.0 or 8e2 are not how the file writes sizes, so they are not accepted.
template <class T>
bool read_integer(const Json& value, T& out) {
    // The library reports a non-negative parsed integer as unsigned and also as an integer, so
    // this test has to come first: get<std::int64_t> would wrap a value above the signed 64-bit
    // maximum. 3000000000 is accepted for width but refused for x.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (value.is_number_integer()) {  // signed and negative here
        const auto v = value.get<std::int64_t>();
        // For an unsigned T the minimum is 0, so a width of -1 fails here while an x of -1 passes.
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    return false;
}

bool read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

// The ten values in field order, from an object's members or an array's elements.
template <class Get>
std::optional<WindowRecord> read_fields(Get&& field) {
    WindowRecord r;
    const bool ok = read_integer(field(0), r.width) && read_integer(field(1), r.height) &&
                    read_integer(field(2), r.x) && read_integer(field(3), r.y) && read_integer(field(4), r.prev_x) &&
                    read_integer(field(5), r.prev_y) && read_bool(field(6), r.maximized) &&
                    read_bool(field(7), r.visible) && read_bool(field(8), r.decorated) &&
                    read_bool(field(9), r.fullscreen);
    if (!ok) return std::nullopt;
    return r;
}

std::optional<WindowRecord> read_record(const Json& value) {
    if (value.is_array()) {
        if (value.size() != kFieldNames.size()) return std::nullopt;
        return read_fields([&](std::size_t i) -> const Json& { return value[i]; });
    }
    if (value.is_object()) {
        // Presence is checked for all ten names first, because the lambda below dereferences
        // find() without comparing it to end().
        for (std::string_view name : kFieldNames)
            if (!value.contains(name)) return std::nullopt;
        return read_fields([&](std::size_t i) -> const Json& { return *value.find(kFieldNames[i]); });
    }
    return std::nullopt;
}

std::string json_string(std::string_view text) {
    // Labels are ours, but a label that is not UTF-8 must still give a readable file.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string serialize_window_state(const WindowStateMap& records) {
    if (records.empty()) return "{}";
    const auto b = [](bool v) { return v ? "true" : "false"; };
    std::string out = "{";
    bool first = true;
    for (const auto& [label, r] : records) {
        // The separator goes before each record except the first, so no comma trails the last one;
        // the parser would reject that.
        out += first ? "\n" : ",\n";
        first = false;
        out += "  " + json_string(label) + ": {\n";
        out += "    \"width\": " + std::to_string(r.width) + ",\n";
        out += "    \"height\": " + std::to_string(r.height) + ",\n";
        out += "    \"x\": " + std::to_string(r.x) + ",\n";
        out += "    \"y\": " + std::to_string(r.y) + ",\n";
        out += "    \"prev_x\": " + std::to_string(r.prev_x) + ",\n";
        out += "    \"prev_y\": " + std::to_string(r.prev_y) + ",\n";
        out += std::string("    \"maximized\": ") + b(r.maximized) + ",\n";
        out += std::string("    \"visible\": ") + b(r.visible) + ",\n";
        out += std::string("    \"decorated\": ") + b(r.decorated) + ",\n";
        out += std::string("    \"fullscreen\": ") + b(r.fullscreen) + "\n";
        out += "  }";
    }
    out += "\n}";
    return out;
}

std::optional<WindowStateMap> parse_window_state(std::string_view text) {
    if (text.size() > kMaxWindowStateFileBytes) return std::nullopt;
    // No exceptions: a parse error, trailing bytes included, gives a discarded value.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // Valid JSON of another type, such as "[]", is refused, while "{}" gives an empty map rather
    // than nullopt.
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    WindowStateMap records;
    for (const auto& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record) return std::nullopt;
        records.emplace(label, *record);
    }
    return records;
}

}  // namespace ormel::desktop
