// The toast documents of the Windows notifications, as text: the template by version, the
// escaping, and the fallback's silent three-line form.
#include <gtest/gtest.h>

#include "desktop/win32/toast_document.h"

namespace {

using ormel::desktop::win32::fallback_toast_document;
using ormel::desktop::win32::template_name;
using ormel::desktop::win32::toast_document;
using ormel::desktop::win32::toast_template;
using ormel::desktop::win32::ToastTemplate;

TEST(ToastDocument, TemplateByWindowsMajorVersion) {
    struct Case {
        unsigned long major;
        std::string_view name;
    } cases[] = {{0, "ToastText04"}, {6, "ToastText04"}, {7, "ToastGeneric"}, {10, "ToastGeneric"}};
    for (const auto& c : cases) EXPECT_EQ(template_name(toast_template(c.major)), c.name) << c.major;
}

TEST(ToastDocument, ExactTextWithEscapedTitleAndBody) {
    struct Case {
        ToastTemplate which;
        std::string title, body, document;
    } cases[] = {
        {ToastTemplate::Generic, "Build <ok> & done", "it's \"green\"",
         "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">Build &lt;ok&gt; &amp; done</text>"
         "<text id=\"2\">it&apos;s &quot;green&quot;</text></binding></visual></toast>"},
        // Line breaks, tabs, non-ASCII text and entity look-alikes go in as they are typed.
        {ToastTemplate::Text04, "a\tb", "line 1\r\nline 2 \xc3\xa9 &amp;",
         "<toast><visual><binding template=\"ToastText04\"><text id=\"1\">a\tb</text>"
         "<text id=\"2\">line 1\r\nline 2 \xc3\xa9 &amp;amp;</text></binding></visual></toast>"},
        {ToastTemplate::Generic, "", "",
         "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\"></text><text id=\"2\"></text>"
         "</binding></visual></toast>"},
        // What XML 1.0 forbids is dropped (U+0001, U+001F, U+FFFE, U+FFFF); U+FFFD and the
        // characters beside the forbidden ones stay.
        {ToastTemplate::Generic, std::string("a\x01") + "b\x1f",
         "\xef\xbf\xbe\xef\xbf\xbf"
         "c\xef\xbf\xbd\xef\xbf\xbc",
         "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">ab</text>"
         "<text id=\"2\">"
         "c\xef\xbf\xbd\xef\xbf\xbc</text></binding></visual></toast>"},
    };
    for (const auto& c : cases) EXPECT_EQ(toast_document(c.which, c.title, c.body), c.document);
}

TEST(ToastDocument, FallbackIsShortSilentWithTheBodyOnTheThirdLine) {
    EXPECT_EQ(fallback_toast_document(ToastTemplate::Generic, "Saved <1>", "x & 'y'"),
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
              "<text id=\"1\">Saved &lt;1&gt;</text><text id=\"2\"></text><text id=\"3\">x &amp; &apos;y&apos;</text>"
              "</binding></visual><audio silent=\"true\"/></toast>");
}

}  // namespace
