// The navigation hook's messages, shared by the UI process (navigation_hook.cpp,
// web_context.cpp, permission_prompt.cpp, window_load.cpp) and the web-process extension
// (this folder), so each name and layout is written down here alone: the extension's
// initialisation data, the UI process's D-Bus interface on the private connection, the
// extension's frame reports, and where a refused navigation is sent. No GLib or WebKit here:
// the extension links nothing of the shell.
#pragma once

#include <cstddef>
#include <string_view>

namespace shell::gtk {

// The extension's initialisation data: the hook's D-Bus address and this run's token.
inline constexpr char kHookSetupType[] = "(ss)";

// The UI process's object, on the connection each web process opens to the hook's address.
inline constexpr char kHookObjectPath[] = "/com/pellimar/ormel/NavigationHook";
inline constexpr char kHookInterface[] = "com.pellimar.ormel.NavigationHook";
// Hello(token, page id): the page's hook is in place, before the page loads anything.
inline constexpr char kHookHello[] = "Hello";
inline constexpr char kHookHelloType[] = "(st)";
// Decide(token, page id, address, Referer, Sec-Fetch-Site, redirect) -> (allow): may a
// request of the page's main-frame document go on. Absent headers are "".
inline constexpr char kHookDecide[] = "Decide";
inline constexpr char kHookDecideType[] = "(stsssb)";
inline constexpr char kHookDecideReplyType[] = "(b)";

// The interface as the UI process registers it: the names and argument types above.
inline constexpr char kHookInterfaceXml[] = R"XML(
<node>
  <interface name='com.pellimar.ormel.NavigationHook'>
    <method name='Hello'>
      <arg type='s' name='token' direction='in'/>
      <arg type='t' name='page' direction='in'/>
    </method>
    <method name='Decide'>
      <arg type='s' name='token' direction='in'/>
      <arg type='t' name='page' direction='in'/>
      <arg type='s' name='url' direction='in'/>
      <arg type='s' name='referer' direction='in'/>
      <arg type='s' name='fetch_site' direction='in'/>
      <arg type='b' name='redirect' direction='in'/>
      <arg type='b' name='allow' direction='out'/>
    </method>
  </interface>
</node>)XML";
namespace hook_detail {
// Whether `xml` has `value` as the value of an attribute (`name='<value>'`).
constexpr bool names(std::string_view xml, std::string_view value) {
    for (std::size_t at = xml.find(value); at != std::string_view::npos; at = xml.find(value, at + 1))
        if (at >= 6 && xml.substr(at - 6, 6) == "name='" && xml.substr(at + value.size(), 1) == "'") return true;
    return false;
}
// Whether `xml` declares `method` with the argument types `types` ("(st)") in `direction`
// ("in" or "out"), in order: so the XML and the type strings above cannot drift apart.
constexpr bool declares(std::string_view xml, std::string_view method, std::string_view direction,
                        std::string_view types) {
    const std::string_view open = "<method name='";
    std::size_t at = xml.find(open);
    while (at != std::string_view::npos && (xml.substr(at + open.size(), method.size()) != method ||
                                            xml.substr(at + open.size() + method.size(), 1) != "'"))
        at = xml.find(open, at + 1);
    if (at == std::string_view::npos) return false;
    const std::size_t end = xml.find("</method>", at);
    const std::string_view arg = "<arg type='";
    if (types.substr(0, 1) != "(") return false;
    std::size_t next = 1;  // the next type expected in `types`
    for (std::size_t a = xml.find(arg, at); a < end; a = xml.find(arg, a + 1)) {
        const std::string_view line = xml.substr(a, xml.find("/>", a) - a);
        const std::size_t in = line.find("direction='");
        if (in == std::string_view::npos || line.substr(in + 11, direction.size()) != direction ||
            line.substr(in + 11 + direction.size(), 1) != "'")
            continue;
        const std::string_view type = line.substr(arg.size(), line.find('\'', arg.size()) - arg.size());
        if (types.substr(next, type.size()) != type) return false;
        next += type.size();
    }
    return types.substr(next) == ")";
}
}  // namespace hook_detail
static_assert(hook_detail::names(kHookInterfaceXml, kHookInterface));
static_assert(hook_detail::declares(kHookInterfaceXml, kHookHello, "in", kHookHelloType));
static_assert(hook_detail::declares(kHookInterfaceXml, kHookDecide, "in", kHookDecideType));
static_assert(hook_detail::declares(kHookInterfaceXml, kHookDecide, "out", kHookDecideReplyType));

// What the extension tells the window about the documents its page's frames load, ahead of
// any permission request, as a WebKitUserMessage: the address of a frame document about to be
// requested and the engine's Sec-Fetch-Dest for it ("" where the engine sets none).
inline constexpr char kFrameDocumentMessage[] = "ormel-frame-document";
inline constexpr char kFrameDocumentType[] = "(ss)";

// Where the extension sends a refused main-frame request that starts a load: an address of a
// scheme nothing serves, so the provisional load fails before anything leaves the machine and
// the committed page stays. The UI process knows a failure there for the refusal it is and
// shows nothing for it.
inline constexpr char kRefusedNavigationAddress[] = "ormel-refused:navigation";

}  // namespace shell::gtk
