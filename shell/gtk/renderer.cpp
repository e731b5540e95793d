// The renderer this machine can afford: the facts gathered here, the choice made by
// shell::choose_renderer, applied before the engine reads its switches.
#include "shell/renderer.h"

#include <glib.h>

#include <string>

#include "backend.h"

namespace shell::gtk {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = g_getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

RenderFacts gather_render_facts() {
    RenderFacts facts;
    if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            if (!g_str_has_prefix(name, "renderD")) continue;
            // /sys/class/drm/renderD128/device/driver links to the kernel driver's folder.
            g_autofree char* link = g_build_filename("/sys/class/drm", name, "device", "driver", nullptr);
            g_autofree char* target = g_file_read_link(link, nullptr);
            g_autofree char* driver = target ? g_path_get_basename(target) : g_strdup("");
            facts.render_node_drivers.emplace_back(driver);
        }
        g_dir_close(dir);
    }
    facts.engine_dmabuf_switch = env("WEBKIT_DISABLE_DMABUF_RENDERER");
    facts.engine_dmabuf_force = env("WEBKIT_FORCE_DMABUF_RENDERER");
    facts.gl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = env("GALLIUM_DRIVER");
    return facts;
}

void apply_renderer_choice(RendererChoice choice) {
    // Read by the engine when it first asks whether it may share buffers with the display,
    // which is after this (before the first web context) and on this thread, while nothing
    // else of the process runs yet.
    if (choice == RendererChoice::NoDmaBuf) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}

}  // namespace shell::gtk
