#include "shell/renderer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace shell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Mesa reads its boolean switches this way: these words are true, anything else is not.
bool mesa_true(const std::optional<std::string>& value) {
    if (!value) return false;
    const std::string v = lower(*value);
    return v == "1" || v == "y" || v == "yes" || v == "t" || v == "true" || v == "on";
}

bool software_gallium(const std::optional<std::string>& driver) {
    if (!driver) return false;
    const std::string d = lower(*driver);
    return d == "llvmpipe" || d == "softpipe" || d == "swr";
}

// Kernel drivers whose render nodes draw nothing themselves: GL on them is software.
bool hardware_driver(const std::string& driver) { return driver != "vgem" && driver != "vkms"; }

}  // namespace

RendererChoice choose_renderer(const RenderFacts& facts) {
    if (facts.engine_dmabuf_switch || facts.engine_dmabuf_force) return RendererChoice::EngineDefault;
    if (mesa_true(facts.gl_always_software) || software_gallium(facts.gallium_driver)) return RendererChoice::NoDmaBuf;
    const bool gpu = std::any_of(facts.render_node_drivers.begin(), facts.render_node_drivers.end(), hardware_driver);
    return gpu ? RendererChoice::EngineDefault : RendererChoice::NoDmaBuf;
}

}  // namespace shell
