// The shell's names for the error values of lib/base (base/result.h), which every layer shares.
#pragma once

#include "base/result.h"

namespace shell {

using base::Error;
using base::fail;
using base::Result;
using base::unexpected;
using base::Unexpected;

}  // namespace shell
