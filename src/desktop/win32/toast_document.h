// The toast documents of the desktop notifications on Windows, as text: the notification
// API's toast (default sound and display time) and the notification service's own silent
// fallback. Pure, so it builds and is tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace ormel::desktop::win32 {

enum class ToastTemplate {
    Generic,  // "ToastGeneric": Windows 10 and later (major version 7 and up)
    Text04,   // "ToastText04": the older desktops
};

[[nodiscard]] ToastTemplate toast_template(unsigned long windows_major);
[[nodiscard]] std::string_view template_name(ToastTemplate which);

// <toast><visual><binding template=…><text id="1">title</text><text id="2">body</text>…
// Nothing else: no duration, scenario, launch arguments, image, audio or actions. The texts
// are escaped ("&" "<" ">" '"' "'" as entities) and otherwise as given, line breaks too, but
// for the characters XML 1.0 forbids (controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF), which are dropped.
[[nodiscard]] std::string toast_document(ToastTemplate which, std::string_view title, std::string_view body);

// The fallback: duration "short", the title, an empty second line and the body on the
// third, then <audio silent="true"/>.
[[nodiscard]] std::string fallback_toast_document(ToastTemplate which, std::string_view title, std::string_view body);

}  // namespace ormel::desktop::win32
