// Which of the engine's renderers this machine can afford. The facts are gathered by the
// backend; the choice is pure, so it can be tested on any machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the machine and the user say about rendering, as found at start-up.
struct RenderFacts {
    // The kernel driver behind each render node (/dev/dri/renderD*); empty text when the
    // driver could not be told. No entry: the machine has no render node.
    std::vector<std::string> render_node_drivers;
    // The engine's own switch for its DMA-BUF renderer, as the user set it (unset: nullopt).
    std::optional<std::string> engine_dmabuf_switch;
    // The engine's switch that forces the DMA-BUF renderer on, as the user set it.
    std::optional<std::string> engine_dmabuf_force;
    // Mesa's switches that ask for software GL: LIBGL_ALWAYS_SOFTWARE and GALLIUM_DRIVER.
    std::optional<std::string> gl_always_software;
    std::optional<std::string> gallium_driver;
};

enum class RendererChoice {
    EngineDefault,  // leave the engine to its own choice (a GPU is there, or the user chose)
    NoDmaBuf,       // no GPU to share buffers with: the engine's path without DMA-BUF
};

// Without a hardware render node, or with GL forced to software, the DMA-BUF renderer only
// runs a software GL in two processes: slower to the first paint and twice the memory.
// Whatever the user set for the engine's own switches wins.
RendererChoice choose_renderer(const RenderFacts& facts);

}  // namespace shell
