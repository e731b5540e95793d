// The page world's half of the native command bridge: the global bridge object of every page.
//
// It cannot talk to the native side itself: its requests go, as CustomEvents, to a relay in an
// isolated script world that only the top frame has. The relay adds the page's real address,
// read in its own world where the page's scripts cannot reach, and passes the request to the
// message handler, which exists in that world alone. Replies and events come back the same way.
// Event details cross the worlds as structured clones: { id, name, args } with the arguments
// as JSON text (the relay caps its length, the native side its depth), { id, ok, value } back,
// and { event, payload } for an event.
//
// Everything it uses is captured before the page's own scripts run, so a page that replaces
// JSON, Map or dispatchEvent later changes nothing here.
(() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, $BRIDGE_GLOBAL$)) return;
  const REQUEST = $REQUEST_EVENT$, REPLY = $REPLY_EVENT$, EVENT = $EVENT_EVENT$;
  const HELLO = $HELLO_EVENT$, READY = $READY_EVENT$;
  const SUBSCRIBE = $EVENT_SUBSCRIBE$, UNSUBSCRIBE = $EVENT_UNSUBSCRIBE$;
  const MAX = $MAX_REQUEST_BYTES$;
  const apply = Reflect.apply, stringify = JSON.stringify, hasOwn = Object.prototype.hasOwnProperty;
  const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  const toString = String, freeze = Object.freeze, defineProperty = Object.defineProperty;
  const Custom = CustomEvent, P = Promise, then = Promise.prototype.then;
  const pending = new Map();    // request id -> { resolve, reject }
  const callbacks = new Map();  // subscription id -> { event, callback }
  let nextId = 1;
  // Scripts of different worlds start in no fixed order: requests wait for the relay.
  let ready = false;
  const queue = [];
  const post = (detail) => apply(dispatch, window, [new Custom(REQUEST, { detail })]);
  function send(detail) {
    if (ready) post(detail);
    else queue[queue.length] = detail;
  }
  apply(listen, window, [READY, () => {
    if (ready) return;
    ready = true;
    for (let i = 0; i < queue.length; i++) post(queue[i]);
    queue.length = 0;
  }]);
  // Own data properties only: a getter the page put on Object.prototype is never called.
  const own = (o, key) => (o !== null && typeof o === "object" && apply(hasOwn, o, [key]) ? o[key] : undefined);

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
      send({ id, name: toString(name), args: text });
    });
  }

  function subscribe(event, callback) {
    if (typeof callback !== "function") return P.reject(new TypeError($NOT_A_CALLBACK_TEXT$));
    const name = toString(event);
    return apply(then, call(SUBSCRIBE, { event: name }), [(id) => {
      apply(mapSet, callbacks, [id, { event: name, callback }]);
      return id;
    }]);
  }

  function unsubscribe(event, id) {
    apply(mapDelete, callbacks, [id]);
    return call(UNSUBSCRIBE, { event: toString(event), id });
  }

  apply(listen, window, [REPLY, (e) => {
    const d = e.detail, id = own(d, "id");
    const p = apply(mapGet, pending, [id]);
    if (!p) return;
    apply(mapDelete, pending, [id]);
    if (own(d, "ok") === true) p.resolve(own(d, "value")); else p.reject(own(d, "value"));
  }]);

  apply(listen, window, [EVENT, (e) => {
    const d = e.detail, event = own(d, "event"), payload = own(d, "payload");
    if (typeof event !== "string") return;
    // The subscribers as the event arrives; a callback that subscribes again waits for the next.
    const due = [];
    apply(mapForEach, callbacks, [(entry, id) => { if (entry.event === event) due[due.length] = [id, entry]; }]);
    for (let i = 0; i < due.length; i++) {
      const [id, entry] = due[i];
      if (apply(mapGet, callbacks, [id]) !== entry) continue;  // unsubscribed meanwhile
      try { entry.callback({ event, id, payload }); } catch (err) { setTimeout(() => { throw err; }); }
    }
  }]);

  defineProperty(window, $BRIDGE_GLOBAL$, {
    value: freeze({ call, subscribe, unsubscribe }),
    writable: false, configurable: false, enumerable: false,
  });
  apply(dispatch, window, [new Custom(HELLO)]);
})();
