// Link opening: what reaches the desktop's default handler, and the link click filter's
// decisions (run in Node over a stand-in document).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <glib.h>

#include "needs_tool.h"
#include "desktop/link_opener.h"
#include "desktop/linux/link_launcher_gio.h"
#include "desktop_script_runner.h"

namespace {

using ormel::desktop::GioLinkLauncher;
using ormel::desktop::LinkOpenerService;

// Exercises link opening from both ends. The first tests call open() on a LinkOpenerService over
// the real GIO launcher: malformed or overlong addresses must come back as errors, and a good one
// must reach a handler program registered in a temporary desktop setup. The last test takes the
// script that the same service supplies for pages and runs it in Node against a small hand-written
// document. There each simulated click yields two facts, whether the filter cancelled it and which
// address it sent over the bridge, and these are compared with a table.
TEST(LinkOpener, RefusesWhatIsNoUri) {
    LinkOpenerService service(std::make_unique<GioLinkLauncher>());
    // The explicit length of 23 matters: 18 characters of address, one NUL and the 4 of "tail".
    // Built from the literal alone, the view would stop at the NUL and hold a well-formed address,
    // so the case would test nothing.
    for (std::string_view bad : {std::string_view(""), std::string_view("example.com/no-scheme"),
                                 std::string_view("https://a.example/\0tail", 23), std::string_view("/etc/passwd")}) {
        auto opened = service.open(bad);
        EXPECT_FALSE(opened.ok()) << bad;
    }
    // The string is 71,680 letters behind an 8-character scheme, 71,688 in all. It has a scheme
    // and no NUL, so it is the length that this case puts to the test.
    EXPECT_FALSE(service.open(std::string(70 * 1024, 'a').insert(0, "https://")).ok());
}

// The default handler really runs, with the address as its one argument. GLib reads the
// XDG folders once per process, so this runs in a fresh child (gtest's threadsafe death-test
// style re-executes the binary) with HOME, XDG_* and the bus pointed at a temporary folder.
TEST(LinkOpener, HandsTheAddressToTheDefaultHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_autoptr(GError) error = nullptr;
    // The re-executed child runs this line again and gets a folder with another random name.
    // Inside the EXPECT_EXIT block, dir and out therefore mean the child's folder, not the
    // parent's.
    g_autofree gchar* tmp = g_dir_make_tmp("ormel-link-XXXXXX", &error);
    ASSERT_TRUE(tmp);
    const std::string dir = tmp, out = dir + "/opened.txt";
    std::filesystem::create_directories(dir + "/data/applications");
    std::filesystem::create_directories(dir + "/config");
    // The stream is a temporary, so the file is closed and complete at the end of the statement.
    // In an Exec line %% stands for a plain percent sign and %u for the address. The shell thus
    // sees printf "%s" "$1", with the word sh as $0 and the address as $1.
    std::ofstream(dir + "/data/applications/ormel-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\n"
        << "Exec=/bin/sh -c 'printf \"%%s\" \"$1\" > " << out << "' sh %u\n"
        << "MimeType=x-scheme-handler/https;\n";
    // Names the entry above as the default for https by its file name, so renaming one file means
    // changing the other.
    std::ofstream(dir + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=ormel-test-browser.desktop\n";

    // The quotes, the ampersand, the question mark and $HOME all mean something to a shell, and
    // %20 would show a second decoding. The test later compares the whole text, so any expansion
    // or splitting on the way makes it fail.
    const std::string uri = "https://example.com/a%20b?q='x'&r=$HOME";
    // The exit code tells which step failed: 2 when the address was not opened, 3 when the
    // unhandled scheme gave no error or an empty message, 4 when the handler's file never held the
    // address. Only 0 passes.
    EXPECT_EXIT(
        {
            g_setenv("HOME", dir.c_str(), TRUE);
            g_setenv("XDG_DATA_HOME", (dir + "/data").c_str(), TRUE);
            g_setenv("XDG_DATA_DIRS", (dir + "/none").c_str(), TRUE);
            g_setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), TRUE);
            g_setenv("XDG_CONFIG_DIRS", (dir + "/none").c_str(), TRUE);
            g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), TRUE);
            g_unsetenv("DISPLAY");
            // The child made its own folder (it re-ran this test up to here); it removes it.
            auto finish = [&](int code) {
                std::error_code ignored;
                // _exit runs no destructors or exit handlers, so the folder has to go before it.
                // The error_code form keeps a failed removal from throwing and hiding the real
                // exit code.
                std::filesystem::remove_all(dir, ignored);
                _exit(code);
            };
            LinkOpenerService service(std::make_unique<GioLinkLauncher>());
            if (!service.open(uri).ok()) finish(2);
            // No default handler for the scheme: an error with GIO's text.
            auto none = service.open("ormel-unhandled:thing");
            if (none.ok() || none.error().message.empty()) finish(3);
            for (int i = 0; i < 500; ++i) {
                // The handler is a separate process that may not have started or finished writing
                // when open() returns. The file is opened afresh each round, and a missing or
                // half-written one simply compares unequal. 500 rounds of 10 ms give it about 5
                // seconds.
                std::ifstream in(out);
                std::stringstream text;
                text << in.rdbuf();
                if (text.str() == uri) finish(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            finish(4);
        },
        ::testing::ExitedWithCode(0), "");
    std::error_code ec;
    // This removes the parent's own folder, which holds the same files but was not used by the
    // child.
    std::filesystem::remove_all(dir, ec);
}

// ---- the link click filter ----

constexpr const char* kDocument = R"JS(
  const HTML = "http://www.w3.org/1999/xhtml", SVG = "http://www.w3.org/2000/svg";
  var El = class {
    constructor(tag, attrs = {}, ns = HTML) { this.nodeType = 1; this.localName = tag; this.namespaceURI = ns; this.attrs = attrs; }
    getAttribute(n) { return Object.prototype.hasOwnProperty.call(this.attrs, n) ? this.attrs[n] : null; }
    hasAttribute(n) { return Object.prototype.hasOwnProperty.call(this.attrs, n); }
    get href() {
      if (!this.hasAttribute("href")) return "";
      try { return new URL(this.attrs.href, "https://service.test/ormel/page").href; } catch (_) { return this.attrs.href; }
    }
  };
  var text = { nodeType: 3 };
  var baseTarget = null, listeners = [];
  window.document = {
    addEventListener(type, fn) { listeners.push({ type, fn }); },
    querySelector(selector) { return selector === "base[target]" && baseTarget !== null ? new El("base", { target: baseTarget }) : null; },
  };
  var click = (path, init) => {
    const before = bridgeCalls.length;
    const ev = Object.assign({ isTrusted: true, button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false,
                               defaultPrevented: false }, init);
    ev.composedPath = () => path;
    ev.preventDefault = () => { ev.defaultPrevented = true; };
    const already = ev.defaultPrevented;
    for (const l of listeners) if (l.type === "click") l.fn(ev);
    const calls = bridgeCalls.slice(before);
    return { prevented: !already && ev.defaultPrevented,
             url: calls.length === 1 && calls[0][0] === "open_external" ? calls[0][1].url : (calls.length ? "?" : "") };
  };
)JS";

TEST(LinkClickFilter, DecisionTable) {
    REQUIRE_TOOL("node");
    // The path, init and base_target texts are pasted into the script as JavaScript source. That
    // is why a base target carries its own quotes, '_blank', while null stands bare and means that
    // the document has no base element with a target.
    struct Case {
        const char* name;
        const char* path;  // JS array, nearest first
        const char* init;  // JS object: event fields
        const char* base_target;
        bool prevented;
        const char* url;  // handed to open_external, "" for none
    } cases[] = {
        {"new-window web link",
         R"([text, new El("a", {href: "https://example.com/x", target: "_blank"}), new El("div")])", "{}", "null", true,
         "https://example.com/x"},
        {"same-window link is a navigation", R"([new El("a", {href: "https://example.com/x"})])", "{}", "null", false,
         ""},
        {"ctrl click", R"([new El("a", {href: "https://example.com/"})])", "{ctrlKey: true}", "null", true,
         "https://example.com/"},
        {"shift click", R"([new El("a", {href: "http://example.com/"})])", "{shiftKey: true}", "null", true,
         "http://example.com/"},
        {"a script's click", R"([new El("a", {href: "https://example.com/", target: "_blank"})])", "{isTrusted: false}",
         "null", false, ""},
        {"meta held", R"([new El("a", {href: "https://example.com/", target: "_blank"})])", "{metaKey: true}", "null",
         false, ""},
        {"alt held", R"([new El("a", {href: "https://example.com/", target: "_blank"})])",
         "{altKey: true, ctrlKey: true}", "null", false, ""},
        {"not the primary button", R"([new El("a", {href: "https://example.com/", target: "_blank"})])", "{button: 1}",
         "null", false, ""},
        {"cancelled earlier", R"([new El("a", {href: "https://example.com/", target: "_blank"})])",
         "{defaultPrevented: true}", "null", false, ""},
        {"mail address", R"([new El("a", {href: "mailto:someone@example.com", target: "_blank"})])", "{}", "null", true,
         "mailto:someone@example.com"},
        {"telephone with ctrl", R"([new El("a", {href: "tel:+123"})])", "{ctrlKey: true}", "null", true, "tel:+123"},
        {"script address left alone", R"([new El("a", {href: "javascript:void 0", target: "_blank"})])", "{}", "null",
         false, ""},
        {"file address left alone", R"([new El("a", {href: "file:///etc/hosts", target: "_blank"})])", "{}", "null",
         false, ""},
        {"link without address", R"([new El("a", {target: "_blank"})])", "{}", "null", false, ""},
        {"nearest link decides", R"([new El("a", {target: "_blank"}), new El("a", {href: "https://example.com/"})])",
         "{ctrlKey: true}", "null", false, ""},
        {"area element", R"([new El("area", {href: "https://example.com/map", target: "_blank"})])", "{}", "null", true,
         "https://example.com/map"},
        {"svg link is not ours", R"([new El("a", {href: "https://example.com/", target: "_blank"}, SVG)])", "{}",
         "null", false, ""},
        {"target keyword in capitals", R"([new El("a", {href: "https://example.com/", target: "_BLANK"})])", "{}",
         "null", true, "https://example.com/"},
        {"base element's target", R"([new El("a", {href: "https://example.com/"})])", "{}", "'_blank'", true,
         "https://example.com/"},
        {"own target wins over the base's", R"([new El("a", {href: "https://example.com/", target: "_self"})])", "{}",
         "'_blank'", false, ""},
        {"relative address resolved", R"([new El("a", {href: "/other?x=1", target: "_blank"})])", "{}", "null", true,
         "https://service.test/other?x=1"},
        {"capitals normalised", R"([new El("a", {href: "HTTPS://Example.COM", target: "_blank"})])", "{}", "null", true,
         "https://example.com/"},
        {"no link on the path", R"([text, new El("div")])", "{ctrlKey: true}", "null", false, ""},
    };
    std::string body = "const results = [];\n";
    // Each row sets baseTarget again before its click, so one row's base element can't leak into
    // the next. The ctrl row, for example, becomes: baseTarget = null; results.push(click([new
    // El("a", ...)], {ctrlKey: true}));
    for (const auto& c : cases)
        body +=
            std::string("baseTarget = ") + c.base_target + "; results.push(click(" + c.path + ", " + c.init + "));\n";
    // Waiting for a zero timeout lets the promises of the bridge calls settle first. Counted at
    // once, a rejection that nobody handles would not have been noticed yet.
    body +=
        "await new Promise((r) => setTimeout(r, 0));\nreturn { results, unhandled: unhandled.length, listeners: "
        "listeners.length };";

    LinkOpenerService service(std::make_unique<GioLinkLauncher>());
    const auto scripts = service.page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    auto run = test_scripts::run_in_node(scripts[0].source, body, kDocument);
    ASSERT_TRUE(run.ok()) << run.error().message;
    const auto& out = *run;
    EXPECT_EQ(out["listeners"], 1);
    EXPECT_EQ(out["unhandled"], 0);  // the refused request's answer is dropped quietly
    // Stops the test here if a row is lost, since the loop below pairs results with rows by index.
    ASSERT_EQ(out["results"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(out["results"][i]["prevented"], cases[i].prevented);
        EXPECT_EQ(out["results"][i]["url"], cases[i].url);
    }
}

}  // namespace
