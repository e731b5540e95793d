// The host parser and serializer: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// https://url.spec.whatwg.org/#concept-host-parser, returning the host already serialized
// (https://url.spec.whatwg.org/#concept-host-serializer): the parser only ever stores and
// compares serialized hosts. `input` is valid UTF-8 (the URL parser decoded it first).
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);
// The same without the shortcut for normal domains: the steps as written (the fuzzer checks
// that the shortcut changes nothing).
std::optional<std::string> parse_host_steps(std::string_view input, bool is_opaque);

// Whether `input` is an ASCII domain that the host parser returns as it is: lower case, no
// percent-escape, no forbidden domain code point, no "xn--" label, and not ending in
// anything that might be a number.
bool is_normal_domain(std::string_view input);
// The length of the longest start of `input` made of bytes a normal domain may hold, when
// that start is a normal domain; 0 otherwise.
std::size_t normal_domain_prefix(std::string_view input);

}  // namespace url::detail
