// The set-up step: the hidden switch, the window settings, then the tray.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config.h"
#include "fakes.h"
#include "pages.h"
#include "shell/appearance.h"
#include "shell/page_set.h"
#include "url/url.h"
#include "window_setup.h"

namespace {

// Runs the program's set-up step against a fake app and a fake desktop, then reads back what they
// recorded: the log of calls, the window settings handed over, the trays and the addresses opened
// outside. Some tests call a smaller piece directly, such as the window settings or the choice of
// launcher page. The services object works on the same desktop state the test holds, so a test may
// set a failure there after construction and read the results afterwards. The later tests need no
// fixture and compare the embedded launcher pages with each other.
struct Setup : ::testing::Test {
    fakes::FakeApp app;
    fakes::DesktopState desktop;  // start at login off; links open into a list
    fakes::FakeDesktopServices services{desktop};
};

// The comparison is case-sensitive, trims nothing and accepts no value after the switch. Position
// does not matter, and an empty argument list counts as not hidden.
TEST(HiddenSwitch, ExactWholeArgumentAnywhere) {
    const struct {
        std::vector<std::string> args;
        bool hidden;
    } cases[] = {
        {{"/usr/bin/ormel-desktop"}, false},
        {{"/usr/bin/ormel-desktop", "--hidden"}, true},
        {{"--hidden"}, true},  // the program path counts too
        {{"ormel-desktop", "--verbose", "--hidden", "x"}, true},
        {{"ormel-desktop", "--Hidden"}, false},
        {{"ormel-desktop", "--HIDDEN"}, false},
        {{"ormel-desktop", "-hidden"}, false},
        {{"ormel-desktop", "--hidden=true"}, false},
        {{"ormel-desktop", "--hidden "}, false},
        {{"ormel-desktop", " --hidden"}, false},
        {{"ormel-desktop", "hidden"}, false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ormel::has_hidden_switch(c.args), c.hidden) << c.args.size();
}

TEST_F(Setup, CreatesTheWindowThenTheTray) {
    ASSERT_TRUE(ormel::setup(app, services));
    // One log records both calls, so this comparison fixes their order as well as their names.
    EXPECT_EQ(app.log.entries, (std::vector<std::string>{"create_window:main", "create_tray:ormel-tray"}));
    ASSERT_EQ(app.created_specs.size(), 1u);
    const shell::WindowSpec& spec = app.created_specs[0];
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.start_page, "index.html");
    EXPECT_EQ(spec.title, "Ormel");
    EXPECT_TRUE(spec.navigation_handler);
    EXPECT_FALSE(spec.file_drop_interception);
    EXPECT_TRUE(spec.zoom_shortcuts);
    EXPECT_EQ(spec.browser_args, ormel::kBrowserArgs);
    EXPECT_EQ(spec.inner_size.width, 1200);
    EXPECT_EQ(spec.inner_size.height, 800);
    // The minimum size is optional, so its presence must be established before the arrows below
    // read through it.
    ASSERT_TRUE(spec.min_inner_size);
    EXPECT_EQ(spec.min_inner_size->width, 420);
    EXPECT_EQ(spec.min_inner_size->height, 500);
    EXPECT_TRUE(spec.visible);
    // No zoom service registered: the page starts at 100 %.
    EXPECT_EQ(spec.zoom_level, 1.0);
    EXPECT_FALSE(spec.on_zoom_changed);
}

TEST_F(Setup, FilesDroppedOnTheWindowReachTheServicesPagesOnly) {
    const shell::WindowSpec spec = ormel::main_window_spec(app, true, services);
    ASSERT_TRUE(spec.takes_dropped_files);
    // The addresses below are built from the program's own home address, so the table stays right
    // when that address changes.
    const url::Url home = url::parse(ormel::home_address()).value();
    // The port is kept with the host because it is part of the origin; without it a home address
    // on an unusual port would fail the second row.
    const std::string host(home.host_and_port());
    const struct {
        std::string page;
        bool takes;
    } cases[] = {
        {ormel::home_address(), true},
        {"https://" + host + "/some/page?x#y", true},
        {"http://" + host + "/", false},  // another scheme, another origin
        {"https://sub." + host + "/", false},
        {"https://127.0.0.9/", false},
        {"ormel://app.invalid/index.html", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        const auto page = url::parse(c.page);
        ASSERT_TRUE(page) << c.page;
        // Path, query and fragment play no part in the answer, while a changed scheme or an added
        // subdomain label turns it to false.
        EXPECT_EQ(spec.takes_dropped_files(*page), c.takes) << c.page;
    }
}

// The window's colour before the launcher page paints is the page's own, light and dark.
TEST_F(Setup, StartBackgroundIsTheLauncherPagesColours) {
    const shell::WindowSpec spec = ormel::main_window_spec(app, true, services);
    ASSERT_TRUE(spec.start_background);
    const shell::EmbeddedFile* page = shell::lookup(ormel::embedded_pages(), "/index.html");
    ASSERT_NE(page, nullptr);
    // The page is stored compressed, and its style rules can be searched only in the unpacked
    // text.
    const auto html = shell::decompress(*page);
    ASSERT_TRUE(html);
    // The search is for literal text, so the page must write the rule with exactly this spacing
    // and the same colour notation as css_colour.
    const std::string light = "background: " + shell::css_colour(spec.start_background->light) + ";";
    const std::string dark = "background: " + shell::css_colour(spec.start_background->dark) + ";";
    // The start of the dark block divides the page: the light rule must come before it and the
    // dark rule after it.
    const auto dark_block = html->find("@media (prefers-color-scheme: dark)");
    ASSERT_NE(dark_block, std::string::npos);
    const auto light_at = html->find(light);
    // A missing light rule fails here too, since npos is the largest possible position and cannot
    // be less than dark_block.
    EXPECT_LT(light_at, dark_block) << light;
    // Searching from dark_block keeps an equal colour in the light part from passing as the dark
    // one.
    EXPECT_NE(html->find(dark, dark_block), std::string::npos) << dark;
}

TEST_F(Setup, HiddenStart) {
    app.arguments = {"/usr/bin/ormel-desktop", "--hidden"};
    ASSERT_TRUE(ormel::setup(app, services));
    // The switch does not prevent the window from being created; it is made, but not visible.
    EXPECT_FALSE(app.created_specs.at(0).visible);
}

TEST_F(Setup, WindowErrorEndsSetupWithoutTray) {
    app.fail_create_window = true;
    auto r = ormel::setup(app, services);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot create the window");
    // The window comes first, so its failure must return before a tray exists.
    EXPECT_TRUE(app.trays.empty());
}

TEST_F(Setup, TrayErrorIsTheSetupError) {
    app.fail_create_tray = true;
    auto r = ormel::setup(app, services);
    ASSERT_FALSE(r);
    // The window succeeds here, and the tray's own message comes back unchanged as the result of
    // the whole step.
    EXPECT_EQ(r.error().message, "cannot create the tray icon");
}

TEST_F(Setup, NavigationHandlerHasItsOwnPolicyAndOpensOutside) {
    desktop.fail_open = true;  // a failing outside opening still refuses
    ASSERT_TRUE(ormel::setup(app, services));
    // One handler serves all the calls below. It carries state from call to call, so the order of
    // the checks matters.
    const auto& handler = app.created_specs.at(0).navigation_handler;
    const std::string service = "https://" + ormel::service_host();
    auto go = [&](const std::string& target) { return handler(*url::parse(target), {}); };

    EXPECT_TRUE(go("ormel://app.invalid/index.html"));
    EXPECT_TRUE(go(service + "/ormel/login"));
    // Before a sign-on has started, a foreign address is refused and handed to the desktop; this
    // is the first entry in the list checked at the end.
    EXPECT_FALSE(go("https://idp.example/x"));
    EXPECT_TRUE(go(service + "/ormel/sso/start"));
    EXPECT_TRUE(go("https://idp.example/x"));  // the policy remembered the detour
    // Arriving back on an ordinary service page ends the detour, so the next foreign address is
    // refused again.
    EXPECT_TRUE(go(service + "/ormel/inbox"));
    EXPECT_FALSE(go("https://idp.example/y"));
    EXPECT_FALSE(go("mailto:a@b.example"));
    // Two refused https addresses were passed on, in order. The visit allowed during the detour
    // and the mailto link are absent.
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://idp.example/x", "https://idp.example/y"}));
}

}  // namespace

namespace {

TEST(LauncherPage, TheCataloguesLanguageOrEnglish) {
    // The contents are left empty because the choice of page depends on the keys alone.
    static const std::array<shell::EmbeddedFile, 3> files = {
        {{"/index.html", {}}, {"/de/index.html", {}}, {"/pt_BR/index.html", {}}}};
    const shell::PageSet pages{files};
    const struct {
        const char* language;
        const char* page;
    } cases[] = {
        {"", "index.html"},
        {"de", "de/index.html"},
        {"de_AT", "de/index.html"},  // the language without its country
        {"de_DE.UTF-8", "de/index.html"},
        {"de@euro", "de/index.html"},
        {"pt_BR", "pt_BR/index.html"},
        {"pt", "index.html"},
        {"fr", "index.html"},  // no page for it
        {"en", "index.html"},
        {"../de", "index.html"},  // not a language name
        {"de/", "index.html"},
    };
    // Keys begin with a slash but the result does not: "de_AT" finds "/de/index.html" and gives
    // "de/index.html". The fallback drops a country but does not add one, so "pt" gets English
    // although "pt_BR" exists.
    for (const auto& c : cases) EXPECT_EQ(ormel::launcher_page(pages, c.language), c.page) << c.language;
}

// Each language's page is the English page with its two texts and its lang attribute in that
// language: same style, same script, same home address.
TEST(LauncherPage, TranslatedPagesDifferOnlyInTheirTexts) {
    const shell::PageSet& pages = ormel::embedded_pages();
    const auto english = shell::decompress(*shell::lookup(pages, "/index.html"));
    ASSERT_TRUE(english);
    // Takes a copy, because it cuts the text up. A page lacking an expected tag yields a short
    // message instead, which then shows in the failed comparison.
    auto texts_out = [](std::string html) {
        for (const char* tag : {"h1", "p"}) {
            const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
            const auto at = html.find(open);
            if (at == std::string::npos) return std::string("no <") + tag + ">";
            // Removes what lies between the tags and keeps the tags. For "<h1>Hi</h1>" at position
            // 0, the closing tag is at 6, so 6 - 0 - 4 = 2 characters go.
            html.erase(at + open.size(), html.find(close, at) - at - open.size());
        }
        const auto lang = html.find("<html lang=\"");
        if (lang == std::string::npos) return std::string("no lang");
        // The searched text is 12 characters long, so lang + 12 is where the value starts; erasing
        // up to the next quote leaves an empty attribute.
        html.erase(lang + 12, html.find('"', lang + 12) - lang - 12);
        return html;
    };
    for (const auto& f : pages.files) {
        // English is the reference, and it contains the very sentence that the translated pages
        // must not have.
        if (f.key == "/index.html") continue;
        const auto page = shell::decompress(f);
        ASSERT_TRUE(page) << f.key;
        EXPECT_EQ(texts_out(*page), texts_out(*english)) << f.key;
        EXPECT_EQ(page->find("Can't reach Ormel right now."), std::string::npos) << f.key << " is not translated";
        // The comparison above blanks the language, so it is checked here against the folder name.
        // For "/de/index.html" the second slash is at 3, and substr(1, 2) gives "de".
        EXPECT_NE(page->find("<html lang=\"" + std::string(f.key.substr(1, f.key.find('/', 1) - 1)) + "\">"),
                  std::string::npos)
            << f.key;
    }
}

}  // namespace
