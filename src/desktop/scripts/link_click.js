// Clicks on links that would open a new window (target "_blank", or Ctrl/Shift held) never
// become navigations of the window's page, so the navigation policy would not see them.
// They are cancelled here and handed to the `open_external` command, the one request pages
// are granted for opening something outside: web addresses go to the default browser, and
// mail and telephone addresses are refused there ("not a web address") and open nothing.
// NOTE: the request goes to `open_external` rather than to a request of this service, which
// no page is granted and which would therefore open nothing at all.
// Only the user's own clicks pass: a script's click() or dispatched event is not trusted (the
// engine sets that flag, no script can). Left alone, such a click becomes the engine's
// new-window request or navigation, which the shell judges, one outside opening per gesture.
(() => {
  "use strict";
  if (window.top !== window) return;
  const URLc = URL, HTML = "http://www.w3.org/1999/xhtml";
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  const isLink = (node) => node !== null && typeof node === "object" && node.nodeType === 1 &&
      node.namespaceURI === HTML && (node.localName === "a" || node.localName === "area");
  // https://html.spec.whatwg.org/multipage/semantics.html#get-an-element's-target
  const targetOf = (link) => {
    let target = link.getAttribute("target");
    if (target === null) {
      const base = document.querySelector("base[target]");
      target = base ? base.getAttribute("target") : "";
    }
    return String(target).toLowerCase();
  };
  document.addEventListener("click", (event) => {
    // 0. Not the user's.
    if (!event.isTrusted) return;
    // 1. Cancelled by an earlier handler, not the primary button, or Meta/Alt held.
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    // 2. The nearest link element on the event's path (shadow trees included), with an address.
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    let link = null;
    for (const node of path) {
      if (isLink(node)) { link = node; break; }
    }
    if (!link || !link.hasAttribute("href")) return;
    // 3. Only what would open a new window.
    if (targetOf(link) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    // 4. Addresses for a default handler: cancel the click and ask the native side.
    let address;
    try { address = new URLc(link.href); } catch (_) { return; }
    if (!schemes.has(address.protocol)) return;
    event.preventDefault();
    // The click stays cancelled whatever the answer.
    try {
      const bridge = window[$BRIDGE_GLOBAL$];
      if (bridge && typeof bridge.call === "function")
        Promise.resolve(bridge.call("open_external", { url: address.href })).catch(() => {});
    } catch (_) {}
  });
})();
