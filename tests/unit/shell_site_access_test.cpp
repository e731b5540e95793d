// The shell's words for pages' device and clipboard requests: kind names, the site an answer
// is kept for, and the prompt's question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/site_access.h"
#include "url/url.h"

namespace {

using shell::SiteAccess;

TEST(SiteAccessWords, NamesRoundTripAndOnlyWebAddressesHaveASite) {
    for (SiteAccess kind :
         {SiteAccess::Geolocation, SiteAccess::Camera, SiteAccess::Microphone, SiteAccess::ClipboardRead})
        EXPECT_EQ(shell::site_access_from_name(shell::site_access_name(kind)), kind);
    for (const char* name : {"", "notifications", "Camera", "clipboard-write", "geolocation "})
        EXPECT_EQ(shell::site_access_from_name(name), std::nullopt) << name;

    const struct {
        const char* page;
        std::optional<std::string> site;
    } cases[] = {
        {"https://svc.example:8443/ormel/inbox?q#f", "https://svc.example:8443"},
        {"https://SVC.example:443/", "https://svc.example"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"https://user:pw@svc.example/", "https://svc.example"},
        {"ormel://app.invalid/index.html", std::nullopt},
        {"blob:https://svc.example/5f0c", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"file:///home/u/page.html", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto page = url::parse(c.page);
        ASSERT_TRUE(page) << c.page;
        EXPECT_EQ(shell::site_origin(*page), c.site) << c.page;
    }
}

TEST(SiteAccessWords, TheQuestionNamesTheSiteAndWhatItWants) {
    const struct {
        std::vector<SiteAccess> kinds;
        const char* question;
    } cases[] = {
        {{SiteAccess::Geolocation}, "svc.example wants to know your location"},
        {{SiteAccess::Camera}, "svc.example wants to use your camera"},
        {{SiteAccess::Microphone}, "svc.example wants to use your microphone"},
        {{SiteAccess::Microphone, SiteAccess::Camera}, "svc.example wants to use your camera and microphone"},
        {{SiteAccess::ClipboardRead}, "svc.example wants to see what you copied"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::site_access_question("svc.example", c.kinds), c.question);
}

}  // namespace
