// The demo certificate compiled into demo and test builds; empty in release builds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ormel {

[[nodiscard]] std::string_view demo_certificate_pem();
[[nodiscard]] std::vector<std::string> demo_certificate_hosts();

}  // namespace ormel
