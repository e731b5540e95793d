// The location, camera, microphone and clipboard reading are the service's to ask for, never
// a frame of another origin's. The engine keeps such frames away from them unless the top
// document delegates them (`<iframe allow="geolocation">`), and then asks the UI process in
// the top document's name, since its permission requests and queries name no frame. So a
// frame that is not of its top document's origin gets refusing versions of those functions,
// put in place when its global object is made, before any script of its own runs.
#include "frame_features.h"

namespace {

// Run in the frame's own world. `top.location.href` is readable only from a document of the
// top document's origin, and a cross-origin top cannot change what reading it does.
constexpr const char* kRefuseInForeignFrames = R"JS((() => {
  try { if (typeof top.location.href === "string") return; } catch (e) {}
  const refused = () => new DOMException("Not allowed in a frame of another origin.", "NotAllowedError");
  const fix = (proto, name, fn) => {
    if (proto && name in proto)
      Object.defineProperty(proto, name, {value: fn, writable: false, enumerable: true, configurable: false});
  };
  const geo = self.Geolocation && self.Geolocation.prototype;
  const positionError = (onError) => {
    if (typeof onError !== "function") return;
    const base = self.GeolocationPositionError ? self.GeolocationPositionError.prototype : Object.prototype;
    const error = Object.create(base, {code: {value: 1}, message: {value: "User denied Geolocation"}});
    Promise.resolve().then(() => onError(error));
  };
  fix(geo, "getCurrentPosition", function getCurrentPosition(onPosition, onError) { positionError(onError); });
  fix(geo, "watchPosition", function watchPosition(onPosition, onError) { positionError(onError); return 0; });
  const media = self.MediaDevices && self.MediaDevices.prototype;
  fix(media, "getUserMedia", function getUserMedia() { return Promise.reject(refused()); });
  const clipboard = self.Clipboard && self.Clipboard.prototype;
  fix(clipboard, "read", function read() { return Promise.reject(refused()); });
  fix(clipboard, "readText", function readText() { return Promise.reject(refused()); });
  // The engine answers a frame's permission query in its top document's name, too.
  const permissions = self.Permissions && self.Permissions.prototype;
  const query = permissions && permissions.query;
  const kinds = ["geolocation", "camera", "microphone", "clipboard-read"];
  fix(permissions, "query", function (descriptor) {
    const name = String(descriptor && descriptor.name);
    if (!kinds.includes(name)) return query.call(this, descriptor);
    const base = self.PermissionStatus ? self.PermissionStatus.prototype : Object.prototype;
    return Promise.resolve(Object.create(base, {
      name: {value: name}, state: {value: "denied"}, onchange: {value: null, writable: true},
    }));
  });
})();)JS";

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    if (webkit_frame_is_main_frame(frame)) return;
    g_autoptr(JSCContext) js = webkit_frame_get_js_context(frame);
    if (!js) return;
    g_autoptr(JSCValue) result = jsc_context_evaluate(js, kRefuseInForeignFrames, -1);
    // Nothing of it reaches the frame's own scripts.
    jsc_context_clear_exception(js);
}

}  // namespace

void refuse_devices_in_foreign_frames() {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
