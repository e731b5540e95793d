// The page's Notification, replaced. Pages show notifications through the `notify` command
// only; these two requests are refused by the permission table, so a notification made here
// is never shown and its refusal surfaces as an unhandled rejection, nowhere else.
(() => {
  "use strict";
  if (window.top !== window) return;
  const P = Promise, str = String, defineProperties = Object.defineProperties;
  const call = (name, args) => {
    const bridge = window[$BRIDGE_GLOBAL$];
    if (!bridge || typeof bridge.call !== "function") return P.reject(new Error("the native bridge is not available"));
    return bridge.call(name, args);
  };
  const text = (value) => {
    try { return value === undefined || value === null ? "" : str(value); } catch (_) { return ""; }
  };
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const o = options !== null && typeof options === "object" ? options : {};
      const read = (key) => { try { return o[key]; } catch (_) { return undefined; } };
      const fields = {
        title: text(title), body: text(read("body")), tag: text(read("tag")), icon: text(read("icon")),
        lang: text(read("lang")), dir: text(read("dir")) || "auto",
      };
      const data = read("data");
      const props = { data: { value: data === undefined ? null : data, enumerable: true } };
      for (const key in fields) props[key] = { value: fields[key], enumerable: true };
      defineProperties(this, props);
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      // Deliberately left unhandled, and never awaited: the constructor returns at once.
      call("notification:notify", { title: fields.title, options: { body: fields.body, tag: fields.tag,
        icon: fields.icon, lang: fields.lang, dir: fields.dir } });
    }
    close() {}
    static get permission() { return "granted"; }
    static set permission(_) { throw new TypeError("Notification.permission is read-only"); }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const answer = call("notification:request_permission");
      if (typeof callback === "function") answer.then(callback, () => {});
      return answer;
    }
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
