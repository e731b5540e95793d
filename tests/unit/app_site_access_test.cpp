// Which pages get the user's location, camera, microphone and clipboard: only the service's,
// asked once, the answer remembered per site and kind.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "desktop/site_permissions.h"
#include "fakes.h"
#include "site_access.h"
#include "url/url.h"

namespace {

using shell::SiteAccess;
using Answer = shell::SiteAccessAnswer;

// Checks who may be given access to the user's devices and location, first as a plain decision and
// then through the handlers a window uses. The decision takes the page, the service's address, the
// kinds asked for and a lookup of earlier answers, and gives allow, deny or ask. The second test
// puts the permission service over an in-memory store, so each answer can be followed from the
// handler into the saved text and back out. Its steps build on one another and must stay in this
// order.
TEST(SiteAccess, OnlyTheServiceIsAskedAndAnAnswerHoldsForItsSiteAndKind) {
    // The explicit port makes the rows with another port or scheme differ from the service in just
    // that one part.
    const auto service = url::parse("https://svc.example:8443/");
    ASSERT_TRUE(service);
    const std::string s = "https://svc.example:8443";
    // What the user answered before.
    const std::map<std::pair<std::string, SiteAccess>, bool> remembered{
        {{s, SiteAccess::Geolocation}, true},
        {{s, SiteAccess::Microphone}, false},
        {{"https://127.0.0.1:8443", SiteAccess::Camera}, true},
    };
    // Three results are possible: true for allowed, false for refused, and no value for a question
    // not yet put. Merging the last two would turn Ask into Deny.
    const ormel::RememberedAnswer lookup = [&](std::string_view origin, SiteAccess kind) -> std::optional<bool> {
        // The map's keys own their strings, so the view is copied into one for the search.
        auto found = remembered.find({std::string(origin), kind});
        if (found == remembered.end()) return std::nullopt;
        return found->second;
    };
    struct Case {
        const char* name;
        std::string page;
        // Several kinds get one joint answer: a single refusal gives Deny, otherwise a single
        // unanswered kind gives Ask, and Allow needs an allowed answer for each. An empty list
        // gives Deny.
        std::vector<SiteAccess> kinds;
        Answer answer;
    } cases[] = {
        {"allowed before", s + "/ormel/inbox?x#y", {SiteAccess::Geolocation}, Answer::Allow},
        {"refused before", s + "/ormel/call", {SiteAccess::Microphone}, Answer::Deny},
        {"never asked", s + "/ormel/call", {SiteAccess::Camera}, Answer::Ask},
        {"clipboard never asked", s + "/", {SiteAccess::ClipboardRead}, Answer::Ask},
        {"camera and microphone, one refused", s + "/", {SiteAccess::Camera, SiteAccess::Microphone}, Answer::Deny},
        {"location allowed, camera not asked", s + "/", {SiteAccess::Geolocation, SiteAccess::Camera}, Answer::Ask},
        {"nothing asked for", s + "/", {}, Answer::Deny},
        {"another origin, even one allowed in the file", "https://127.0.0.1:8443/", {SiteAccess::Camera}, Answer::Deny},
        {"another origin, never asked", "https://other.example/", {SiteAccess::Geolocation}, Answer::Deny},
        {"the service host on another port", "https://svc.example:9999/", {SiteAccess::Geolocation}, Answer::Deny},
        {"the service host over plain http", "http://svc.example:8443/", {SiteAccess::Geolocation}, Answer::Deny},
        {"a subdomain", "https://a.svc.example:8443/", {SiteAccess::Geolocation}, Answer::Deny},
        {"the launcher page", "ormel://app.invalid/index.html", {SiteAccess::Geolocation}, Answer::Deny},
        {"about:blank", "about:blank", {SiteAccess::Geolocation}, Answer::Deny},
    };
    for (const auto& c : cases) {
        const auto page = url::parse(c.page);
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(ormel::decide_site_access(*page, *service, c.kinds, lookup), c.answer) << c.name;
    }
    // Nothing remembered at all: the service is asked, nobody else.
    EXPECT_EQ(ormel::decide_site_access(*service, *service, std::vector{SiteAccess::Geolocation}, {}), Answer::Ask);
}

// In memory: the file's text as last saved.
class MemoryStore final : public ormel::desktop::TextStore {
public:
    // The text belongs to the test, which must keep it alive while the store is in use and reads
    // it after the store itself has been moved into the service.
    explicit MemoryStore(std::string* text) : text_(text) {}
    [[nodiscard]] std::string location() const override { return "memory"; }
    [[nodiscard]] std::optional<std::string> load() override { return *text_; }
    shell::Result<void> save(std::string_view text) override {
        *text_ = text;
        return {};
    }

private:
    std::string* text_;
};

TEST(SiteAccess, TheWindowsHandlersRememberTheServicesAnswersOnly) {
    fakes::FakeApp app;
    // An empty JSON object, so the service starts with nothing remembered.
    std::string saved = "{}";
    app.registered.push_back(
        std::make_unique<ormel::desktop::SitePermissionService>(std::make_unique<MemoryStore>(&saved)));
    ASSERT_TRUE(app.registered.back()->init(app));
    const shell::SiteAccessHandlers handlers = ormel::site_access_handlers(app);
    const auto page = url::parse(ormel::home_address());
    const auto other = url::parse("https://127.0.0.1/");
    ASSERT_TRUE(page && other);
    const std::vector media{SiteAccess::Camera, SiteAccess::Microphone};

    EXPECT_EQ(handlers.decide(*page, media), Answer::Ask);
    // One answer for a request of two kinds is stored for each kind separately, which lets the
    // microphone be changed alone below.
    handlers.remember(*page, media, true);
    handlers.remember(*other, media, true);  // never the program's to remember
    EXPECT_EQ(handlers.decide(*page, media), Answer::Allow);
    // Deny rather than Ask: the attempt to remember this origin had no effect, and the user is not
    // asked about it.
    EXPECT_EQ(handlers.decide(*other, media), Answer::Deny);
    handlers.remember(*page, std::vector{SiteAccess::Microphone}, false);
    EXPECT_EQ(handlers.decide(*page, media), Answer::Deny);
    // Refusing the microphone left the camera's answer in place; it is the joint request that is
    // now denied.
    EXPECT_EQ(handlers.decide(*page, std::vector{SiteAccess::Camera}), Answer::Allow);

    const std::string origin = shell::site_origin(*page).value();
    // The whole text is compared, so this also shows that the other origin was not written and
    // that the new microphone answer replaced the old one.
    EXPECT_EQ(saved, "{\n  \"" + origin + "\": {\n    \"camera\": \"allow\",\n    \"microphone\": \"deny\"\n  }\n}\n");

    // What the user sees of it, and takes back: the next request asks again.
    using Remembered = std::vector<shell::RememberedSiteAccess>;
    EXPECT_EQ(handlers.remembered(*page), (Remembered{{SiteAccess::Camera, true}, {SiteAccess::Microphone, false}}));
    EXPECT_EQ(handlers.remembered(*other), Remembered{});
    handlers.forget(*page, SiteAccess::Microphone);
    // Forgetting on another origin must not touch the service's camera answer, which is still
    // listed below.
    handlers.forget(*other, SiteAccess::Camera);
    // The camera is still allowed, but the microphone is unanswered again, and one unanswered kind
    // is enough for Ask.
    EXPECT_EQ(handlers.decide(*page, media), Answer::Ask);
    EXPECT_EQ(handlers.remembered(*page), (Remembered{{SiteAccess::Camera, true}}));
    handlers.forget(*page, SiteAccess::Camera);
    EXPECT_EQ(handlers.remembered(*page), Remembered{});
    // When the last kind goes, the origin's entry goes with it, leaving no empty object behind.
    EXPECT_EQ(saved, "{}\n");
}

}  // namespace
