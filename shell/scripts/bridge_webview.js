// The relay of the native command bridge where the embedded browser has no isolated script
// world: it runs in the page world after the bridge object (bridge_page.js), top document only,
// and passes requests and answers between that object's CustomEvents and the browser's
// message channel. It vouches for nothing: the native side takes the page's address from the
// browser, never from a message, and checks every request itself.
//
// Each document draws a token of its own, sent with every request; the native side sends it
// back with every answer and event, and a message with another document's token (one meant for
// the page before) is dropped here.
(() => {
  "use strict";
  if (window.top !== window) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const REQUEST = $REQUEST_EVENT$, REPLY = $REPLY_EVENT$, EVENT = $EVENT_EVENT$;
  const HELLO = $HELLO_EVENT$, READY = $READY_EVENT$;
  const MAX = $MAX_REQUEST_BYTES$, MAX_NAME = $MAX_NAME_BYTES$;
  const apply = Reflect.apply, stringify = JSON.stringify, hasOwn = Object.prototype.hasOwnProperty;
  const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  const postMessage = webview.postMessage, Custom = CustomEvent;
  const own = (o, key) => (o !== null && typeof o === "object" && apply(hasOwn, o, [key]) ? o[key] : undefined);
  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  const doc = Array.prototype.map.call(random, (n) => n.toString(16)).join("-");
  const fire = (type, detail) => apply(dispatch, window, [new Custom(type, { detail })]);

  apply(listen, window, [REQUEST, (e) => {
    const d = e.detail, id = own(d, "id");
    if (!Number.isSafeInteger(id)) return;  // nobody waits for an answer
    let name = own(d, "name"), args = own(d, "args");
    if (typeof name !== "string") name = "";
    // Too long to pass on as it is: without its arguments, which the native side refuses.
    if (name.length > MAX_NAME) name = name.substring(0, MAX_NAME + 1);
    if (typeof args !== "string" || args.length > MAX) args = null;
    apply(postMessage, webview, [stringify({ doc, id, name, args })]);
  }]);
  apply(listen, webview, ["message", (e) => {
    const d = e.data;
    if (own(d, "doc") !== doc) return;
    const event = own(d, "event");
    if (typeof event === "string") fire(EVENT, { event, payload: own(d, "payload") });
    else fire(REPLY, { id: own(d, "id"), ok: own(d, "ok") === true, value: own(d, "value") });
  }]);
  apply(listen, window, [HELLO, () => apply(dispatch, window, [new Custom(READY)])]);
  apply(dispatch, window, [new Custom(READY)]);
})();
