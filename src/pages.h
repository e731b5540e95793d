// The embedded page set, generated at build time from offline/ (Brotli-compressed).
#pragma once

#include "shell/page_set.h"

namespace ormel {

[[nodiscard]] const shell::PageSet& embedded_pages();

}  // namespace ormel
