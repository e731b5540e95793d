// Whether two addresses are of one origin: the one rule the bridge, the navigation hook, the
// navigation policy, downloads and site access compare documents by.
#pragma once

#include "url/url.h"

namespace shell {

// Same origin as https://html.spec.whatwg.org/#same-origin decides it for the origins of
// https://url.spec.whatwg.org/#concept-url-origin: an address of http, https, ws, wss or ftp
// has its scheme, host and port (the parser has already lowered the host, applied IDNA and
// dropped a default port); so has an address of the shell's own scheme with a host, which
// the engine gives its host's origin; a blob: address has the origin of the address in its
// path when that is of http, https or the shell's scheme. Every other origin (file:, data:,
// about:, javascript:, an address without a host, another scheme) is opaque, and an opaque
// origin is the same as no other, not even an equal-looking one: two data: documents are
// never one origin.
[[nodiscard]] bool same_url_origin(const url::Url& a, const url::Url& b);

}  // namespace shell
