// Reading command arguments from the JSON a page sent, with the bridge's exact type rules;
// their errors are the bridge's (shell/bridge_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell::args {

using Json = nlohmann::json;

// A value that is not an object reads as an object without keys.
[[nodiscard]] Result<std::string> string(std::string_view command, const Json& args, std::string_view key);
// A string of at most `max_bytes` bytes (UTF-8); a longer one is an argument error.
[[nodiscard]] Result<std::string> short_string(std::string_view command, const Json& args, std::string_view key,
                                               std::size_t max_bytes);
[[nodiscard]] Result<std::uint32_t> u32(std::string_view command, const Json& args, std::string_view key);
[[nodiscard]] Result<bool> boolean(std::string_view command, const Json& args, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view command, const Json& args,
                                                                 std::string_view key);

}  // namespace shell::args
