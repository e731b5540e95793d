// The isolated world's half of the native command bridge, top frame only. `location.href`
// read here is the document's own address; nothing the page world does to its Location wrapper
// or prototypes is visible in this world. The message handler exists in this world alone.
(() => {
  "use strict";
  if (window.top !== window) return;
  const REQUEST = $REQUEST_EVENT$, REPLY = $REPLY_EVENT$, EVENT = $EVENT_EVENT$;
  const HELLO = $HELLO_EVENT$, READY = $READY_EVENT$;
  const MAX = $MAX_REQUEST_BYTES$, MAX_NAME = $MAX_NAME_BYTES$;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[$BRIDGE_HANDLER$];
  if (!handler) return;
  const reply = (id, ok, value) => window.dispatchEvent(new CustomEvent(REPLY, { detail: { id, ok, value } }));
  const own = (o, key) => (o !== null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, key)
    ? o[key] : undefined);
  window.addEventListener(REQUEST, (e) => {
    const d = e.detail, id = own(d, "id");
    if (!Number.isSafeInteger(id)) return;  // nobody waits for an answer
    let name = own(d, "name"), args = own(d, "args");
    if (typeof name !== "string") name = "";
    // A request that cannot be passed on as it is (arguments too long or not text, a name too
    // long for the native side) goes without its arguments, which the native side refuses as
    // it refuses any request without them; a name cut short here is still too long for it.
    if (name.length > MAX_NAME) name = name.substring(0, MAX_NAME + 1);
    if (typeof args !== "string" || args.length > MAX) args = null;
    handler.postMessage({ url: location.href, name, args }).then(
      (r) => (r !== null && typeof r === "object" ? reply(id, r.ok === true, r.value)
                                                  : reply(id, false, $NO_REPLY_TEXT$)),
      (err) => reply(id, false, String(err && err.message ? err.message : err)));
  });
  // A link click of this document that navigates this frame: the native side hears of it
  // before the engine asks whether the navigation may start, so a refusal can cancel it there,
  // before the engine stops anything of the page. Listening on the window, after the page's
  // handlers on the way up, sees whether one of them cancelled the click. A script's click
  // (click(), a dispatched event) is announced as such: the native side decides it too, but
  // never as the user's. The engine follows such a click whatever its button (the right one
  // aside) and modifiers claim.
  const HTML = "http://www.w3.org/1999/xhtml";
  const isLink = (n) => n !== null && typeof n === "object" && n.nodeType === 1 && n.namespaceURI === HTML &&
      (n.localName === "a" || n.localName === "area");
  window.addEventListener("click", (e) => {
    const trusted = e.isTrusted === true;
    if (e.defaultPrevented) return;
    if (trusted ? e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey : e.button === 2) return;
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
    handler.postMessage({ announce: String(link.href), trusted }).catch(() => {});
  });
  window.addEventListener(HELLO, () => window.dispatchEvent(new CustomEvent(READY)));
  window.dispatchEvent(new CustomEvent(READY));
  // Called by the native side in this world with an event's name and its payload as JSON text
  // (the engine passes numbers, strings and dictionaries only, so no null, boolean or array).
  Object.defineProperty(window, $RELAY_EMIT$, {
    value: (event, payload) => {
      window.dispatchEvent(new CustomEvent(EVENT, { detail: { event: String(event), payload: JSON.parse(payload) } }));
    },
    writable: false, configurable: false, enumerable: false,
  });
})();
