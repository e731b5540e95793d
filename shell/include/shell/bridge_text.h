// Every text the bridge itself answers a page with: its refusals and its argument errors.
// They are written in one place, shell/src/bridge_text.cpp, standard library only, so the
// build-time embedder can write the page scripts' own texts into them from there too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::bridge_text {

// The page or window may not make `request`.
[[nodiscard]] std::string not_allowed(std::string_view request);
// Allowed, but nothing answers to the name.
[[nodiscard]] std::string not_found(std::string_view request);
// The request cannot be read: no address or name, a name that is no text, or arguments that
// are missing, too long, too deep or not JSON.
[[nodiscard]] std::string unreadable(std::string_view request);
[[nodiscard]] std::string too_many_subscriptions(std::size_t limit);

// Argument errors: they name the command and the argument; a wrong value also shows what
// the page sent (`found`, JSON text already cut short).
[[nodiscard]] std::string missing_argument(std::string_view command, std::string_view key);
[[nodiscard]] std::string wrong_argument(std::string_view command, std::string_view key, std::string_view expected,
                                         std::string_view found);
// What `wrong_argument` says an argument must be.
[[nodiscard]] std::string a_string();
[[nodiscard]] std::string a_short_string(std::size_t max_bytes);
[[nodiscard]] std::string an_unsigned_32_bit_integer();
[[nodiscard]] std::string a_boolean();
[[nodiscard]] std::string a_string_or_null();

// The engine's side of a request that went wrong before the bridge could judge it.
[[nodiscard]] std::string no_message();
[[nodiscard]] std::string no_reply();

// The page scripts' own texts, by the `$NAME$` the scripts write for them.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> script_texts();

}  // namespace shell::bridge_text
