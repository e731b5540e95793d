#include "desktop/win32/toast_document.h"

#include "desktop/notifications.h"

namespace ormel::desktop::win32 {

namespace {

std::string binding_open(ToastTemplate which) {
    return "<binding template=\"" + std::string(template_name(which)) + "\">";
}

std::string text_element(int id, std::string_view text) {
    return "<text id=\"" + std::to_string(id) + "\">" + escape_markup(text) + "</text>";
}

}  // namespace

ToastTemplate toast_template(unsigned long windows_major) {
    return windows_major >= 7 ? ToastTemplate::Generic : ToastTemplate::Text04;
}

std::string_view template_name(ToastTemplate which) {
    return which == ToastTemplate::Generic ? "ToastGeneric" : "ToastText04";
}

std::string toast_document(ToastTemplate which, std::string_view title, std::string_view body) {
    return "<toast><visual>" + binding_open(which) + text_element(1, title) + text_element(2, body) +
           "</binding></visual></toast>";
}

std::string fallback_toast_document(ToastTemplate which, std::string_view title, std::string_view body) {
    return "<toast duration=\"short\"><visual>" + binding_open(which) + text_element(1, title) + text_element(2, "") +
           text_element(3, body) + "</binding></visual><audio silent=\"true\"/></toast>";
}

}  // namespace ormel::desktop::win32
