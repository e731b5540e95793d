// Which renderer the machine can afford, from what it and the user say.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/renderer.h"

namespace {

using shell::RendererChoice;

// The facts of a machine with these render-node drivers and these variables set.
shell::RenderFacts machine(std::vector<std::string> drivers, const std::map<std::string, std::string>& vars = {}) {
    auto var = [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    shell::RenderFacts f;
    f.render_node_drivers = std::move(drivers);
    f.engine_dmabuf_switch = var("WEBKIT_DISABLE_DMABUF_RENDERER");
    f.engine_dmabuf_force = var("WEBKIT_FORCE_DMABUF_RENDERER");
    f.gl_always_software = var("LIBGL_ALWAYS_SOFTWARE");
    f.gallium_driver = var("GALLIUM_DRIVER");
    return f;
}

TEST(RendererChoice, FollowsTheMachineUnlessTheUserChose) {
    const RendererChoice kDefault = RendererChoice::EngineDefault, kNoDmaBuf = RendererChoice::NoDmaBuf;
    struct Case {
        const char* name;
        shell::RenderFacts facts;
        RendererChoice choice;
    } cases[] = {
        {"no render node", machine({}), kNoDmaBuf},
        {"a GPU", machine({"i915"}), kDefault},
        {"a GPU whose driver cannot be told", machine({""}), kDefault},
        {"a virtual node and a GPU", machine({"vgem", "amdgpu"}), kDefault},
        {"only a virtual node", machine({"vgem"}), kNoDmaBuf},
        {"software GL asked for", machine({"i915"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}), kNoDmaBuf},
        {"software GL in other words", machine({"i915"}, {{"LIBGL_ALWAYS_SOFTWARE", "True"}}), kNoDmaBuf},
        {"software GL switched off", machine({"i915"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}), kDefault},
        {"software gallium driver", machine({"i915"}, {{"GALLIUM_DRIVER", "llvmpipe"}}), kNoDmaBuf},
        {"hardware gallium driver", machine({"i915"}, {{"GALLIUM_DRIVER", "iris"}}), kDefault},
        // The engine reads its own switches after us: whatever the user set stays as it is.
        {"user turned DMA-BUF off", machine({"i915"}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}), kDefault},
        {"user kept DMA-BUF without a GPU", machine({}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}), kDefault},
        {"user set the switch empty", machine({}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}), kDefault},
        {"user forced DMA-BUF on software GL",
         machine({}, {{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}), kDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::choose_renderer(c.facts), c.choice) << c.name;
}

}  // namespace
