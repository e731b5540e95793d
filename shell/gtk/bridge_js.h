// The page-side halves of the native command bridge.
//
// The page's world gets `window.__ormel`. It cannot talk to the native side itself: its
// requests go, as JSON text on a CustomEvent, to a relay in an isolated script world that
// only the top frame has. The relay adds the page's real address, read in its own world
// where the page's scripts cannot reach, and passes the request to the message handler,
// which exists in that world alone. Replies and events come back the same way.
#pragma once

namespace shell::gtk {

// Page world. Everything it uses is captured before the page's own scripts run, so a page
// that replaces JSON, Map or dispatchEvent later changes nothing here.
inline constexpr const char* kPageBridgeScript = R"JS((() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__ormel")) return;
  const REQUEST = "ormel-bridge:request", REPLY = "ormel-bridge:reply", EVENT = "ormel-bridge:event";
  const HELLO = "ormel-bridge:hello", READY = "ormel-bridge:ready";
  const MAX = 8 * 1024 * 1024;
  const apply = Reflect.apply, stringify = JSON.stringify, parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const isArray = Array.isArray, toString = String, freeze = Object.freeze;
  const Custom = CustomEvent, P = Promise, then = Promise.prototype.then;
  const pending = new Map();    // request id -> { resolve, reject }
  const callbacks = new Map();  // subscription id -> { event, callback }
  let nextId = 1;
  // Scripts of different worlds start in no fixed order: requests wait for the relay.
  let ready = false;
  const queue = [];
  function send(detail) {
    if (ready) apply(dispatch, window, [new Custom(REQUEST, { detail })]);
    else queue[queue.length] = detail;
  }
  apply(listen, window, [READY, () => {
    if (ready) return;
    ready = true;
    for (let i = 0; i < queue.length; i++) apply(dispatch, window, [new Custom(REQUEST, { detail: queue[i] })]);
    queue.length = 0;
  }]);

  function call(name, args) {
    return new P((resolve, reject) => {
      const id = nextId++;
      let text = null;
      try {
        text = stringify(args === undefined ? {} : args);
        if (typeof text !== "string" || text.length > MAX) text = null;
      } catch (_) {
        text = null;  // not expressible as JSON: the native side answers with its error
      }
      apply(mapSet, pending, [id, { resolve, reject }]);
      send(stringify([id, toString(name), text]));
    });
  }

  function subscribe(event, callback) {
    if (typeof callback !== "function") return P.reject(new TypeError("callback must be a function"));
    const name = toString(event);
    return apply(then, call("event:subscribe", { event: name }), [(id) => {
      apply(mapSet, callbacks, [id, { event: name, callback }]);
      return id;
    }]);
  }

  function unsubscribe(event, id) {
    apply(mapDelete, callbacks, [id]);
    return call("event:unsubscribe", { event: toString(event), id });
  }

  apply(listen, window, [REPLY, (e) => {
    const d = e.detail;
    if (typeof d !== "string") return;
    let m;
    try { m = parse(d); } catch (_) { return; }
    if (!isArray(m) || m.length !== 3) return;
    const p = apply(mapGet, pending, [m[0]]);
    if (!p) return;
    apply(mapDelete, pending, [m[0]]);
    if (m[1] === true) p.resolve(m[2]); else p.reject(m[2]);
  }]);

  apply(listen, window, [EVENT, (e) => {
    const d = e.detail;
    if (typeof d !== "string") return;
    let m;
    try { m = parse(d); } catch (_) { return; }
    if (!isArray(m) || m.length !== 3 || !isArray(m[1])) return;
    const event = m[0], ids = m[1], payload = m[2];
    for (let i = 0; i < ids.length; i++) {
      const id = ids[i], entry = apply(mapGet, callbacks, [id]);
      if (!entry || entry.event !== event) continue;
      try { entry.callback({ event, id, payload }); } catch (err) { setTimeout(() => { throw err; }); }
    }
  }]);

  Object.defineProperty(window, "__ormel", {
    value: freeze({ call, subscribe, unsubscribe }),
    writable: false, configurable: false, enumerable: false,
  });
  apply(dispatch, window, [new Custom(HELLO)]);
})();
)JS";

// Isolated world, top frame only. `location.href` read here is the document's own address;
// nothing the page world does to its Location wrapper or prototypes is visible in this world.
inline constexpr const char* kRelayScript = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const REQUEST = "ormel-bridge:request", REPLY = "ormel-bridge:reply", EVENT = "ormel-bridge:event";
  const HELLO = "ormel-bridge:hello", READY = "ormel-bridge:ready";
  const MAX = 8 * 1024 * 1024 + 4096;
  // The id and the start of the name of a request that cannot be passed on as it is (too long,
  // or not of the bridge's form): enough to answer it with the native side's error.
  const HEAD = /^\[(\d{1,16}),"((?:[^"\\]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4}){0,1100})/;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ormelBridge;
  if (!handler) return;
  const reply = (id, text) =>
    window.dispatchEvent(new CustomEvent(REPLY, { detail: "[" + id + "," + text.substring(1) }));
  const wellFormed = (m) => Array.isArray(m) && m.length === 3 && Number.isSafeInteger(m[0]) &&
    typeof m[1] === "string" && (m[2] === null || typeof m[2] === "string");
  window.addEventListener(REQUEST, (e) => {
    const d = e.detail;
    if (typeof d !== "string") return;
    let m = null;
    if (d.length <= MAX) {
      try { m = JSON.parse(d); } catch (_) { m = null; }
    }
    if (!wellFormed(m)) {
      // Passed on without its arguments, which the native side refuses as it refuses any
      // request without them; a name cut short here is too long for it anyway.
      const h = HEAD.exec(d.substring(0, 8192));
      if (!h) return;  // no id: nobody waits for an answer
      let name;
      try { name = JSON.parse('"' + h[2] + '"'); } catch (_) { return; }
      m = [Number(h[1]), name, null];
      if (!Number.isSafeInteger(m[0])) return;
    }
    const id = m[0];
    handler.postMessage({ url: location.href, name: m[1], args: m[2] }).then(
      (text) => reply(id, typeof text === "string" && text[0] === "[" ? text : JSON.stringify([false, "bridge failure"])),
      (err) => reply(id, JSON.stringify([false, String(err && err.message ? err.message : err)])));
  });
  // A link click of this document that navigates this frame: the native side hears of it
  // before the engine asks whether the navigation may start, so a refusal can cancel it there,
  // before the engine stops anything of the page. Listening on the window, after the page's
  // handlers on the way up, sees whether one of them cancelled the click.
  const HTML = "http://www.w3.org/1999/xhtml";
  const isLink = (n) => n !== null && typeof n === "object" && n.nodeType === 1 && n.namespaceURI === HTML &&
      (n.localName === "a" || n.localName === "area");
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
    let link = null;
    for (const n of e.composedPath()) if (isLink(n)) { link = n; break; }
    if (!link || !link.hasAttribute("href") || link.hasAttribute("download")) return;
    let target = link.getAttribute("target");
    if (target === null) {
      const base = document.querySelector("base[target]");
      target = base ? base.getAttribute("target") : "";
    }
    target = String(target).toLowerCase();
    if (target !== "" && target !== "_self" && target !== "_top" && target !== "_parent") return;
    handler.postMessage({ announce: String(link.href) }).catch(() => {});
  });
  window.addEventListener(HELLO, () => window.dispatchEvent(new CustomEvent(READY)));
  window.dispatchEvent(new CustomEvent(READY));
  // Called by the native side (evaluate in this world) with "[event, [ids], payload]".
  Object.defineProperty(window, "__ormelRelayEmit", {
    value: (text) => { window.dispatchEvent(new CustomEvent(EVENT, { detail: text })); },
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace shell::gtk
