#include "desktop/win32/toast_document.h"

#include "desktop/notifications.h"

namespace ormel::desktop::win32 {

namespace {

std::string binding_open(ToastTemplate which) {
    return "<binding template=\"" + std::string(template_name(which)) + "\">";
}

// The text without the characters XML 1.0 does not allow in a document (the controls below
// U+0020 but tab, line feed and carriage return, and U+FFFE and U+FFFF), which would make the
// whole toast fail to load. The text is UTF-8, so each of them is found by its bytes alone.
std::string xml_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string text_element(int id, std::string_view text) {
    return "<text id=\"" + std::to_string(id) + "\">" + escape_markup(xml_characters(text)) + "</text>";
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
