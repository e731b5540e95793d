// Runs a page script of a desktop service in Node, in a context that plays the page's
// window: `window.top === window` and a `window.__ormel` bridge whose `call` records
// [name, args] in `bridgeCalls` and rejects with the bridge's not-allowed text, as the
// permission table refuses the services' own requests. Rejections nobody handles land in `unhandled`.
// A test-specific prelude (a stand-in document, say) runs first; then the script; then
// `body`, the inside of an async function whose return value comes back as JSON.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "shell/bridge_text.h"
#include "shell/result.h"

namespace test_scripts {

inline constexpr const char* kHarness = R"JS(
"use strict";
const vm = require("vm"), fs = require("fs");
const [prelude, script, body, refusal] = process.argv.slice(2).map((p) => fs.readFileSync(p, "utf8"));
const context = vm.createContext({ console, setTimeout, EventTarget, Event, CustomEvent, URL,
                                   refusal: JSON.parse(refusal) });
process.on("unhandledRejection", (reason) => { context.unhandled.push(String(reason)); });
vm.runInContext(`
  globalThis.window = globalThis;
  window.top = window;
  var bridgeCalls = [], unhandled = [];
  const [refusedBefore, refusedAfter] = refusal;
  window.__ormel = Object.freeze({
    call(name, args) {
      bridgeCalls.push([name, args === undefined ? null : JSON.parse(JSON.stringify(args))]);
      return Promise.reject(refusedBefore + name + refusedAfter);
    },
  });
`, context);
vm.runInContext(prelude, context);
vm.runInContext(script, context);
const result = vm.runInContext("(async () => {" + body + "\n})()", context);
result.then(
  (value) => setTimeout(() => process.stdout.write(JSON.stringify(value === undefined ? null : value)), 10),
  (error) => { process.stderr.write(String(error && error.stack || error)); process.exitCode = 3; });
)JS";

inline shell::Result<nlohmann::json> run_in_node(const std::string& script, const std::string& body,
                                                 const std::string& prelude = "") {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* dir = g_dir_make_tmp("ormel-script-XXXXXX", &error);
    if (!dir) return shell::fail(error->message);
    const std::string d = dir;
    auto put = [&](const char* name, const std::string& text) {
        std::ofstream(d + "/" + name) << text;
        return d + "/" + name;
    };
    const std::string harness = put("harness.js", kHarness), pre = put("prelude.js", prelude),
                      under_test = put("script.js", script), test_body = put("body.js", body);
    // The bridge's refusal, around the request's name.
    const std::string refused = shell::bridge_text::not_allowed("\x01");
    const auto at = refused.find('\x01');
    const std::string refusal =
        put("refusal.json", nlohmann::json::array({refused.substr(0, at), refused.substr(at + 1)}).dump());
    const gchar* argv[] = {"node",          harness.c_str(), pre.c_str(), under_test.c_str(), test_body.c_str(),
                           refusal.c_str(), nullptr};
    g_autofree gchar* out = nullptr;
    g_autofree gchar* err = nullptr;
    gint status = 0;
    const bool ran = g_spawn_sync(d.c_str(), const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &out, &err, &status, &error);
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
    if (!ran) return shell::fail(error->message);
    if (!g_spawn_check_wait_status(status, nullptr))
        return shell::fail(std::string("node failed: ") + (err ? err : ""));
    auto parsed = nlohmann::json::parse(out ? out : "", nullptr, false);
    if (parsed.is_discarded()) return shell::fail(std::string("not JSON: ") + (out ? out : "") + (err ? err : ""));
    return parsed;
}

}  // namespace test_scripts
