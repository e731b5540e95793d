// Which downloads may start: only those the service's own documents start; and what a
// finished one's notification does when clicked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloads.h"
#include "fakes.h"
#include "url/url.h"

namespace {

TEST(Downloads, OnlyTheServiceStartsThem) {
    const auto service = url::parse("https://svc.example:8443/");
    ASSERT_TRUE(service);
    // The port belongs to the service's origin here, which lets the rows below tell another port
    // on the same host from the service itself.
    const std::string s = "https://svc.example:8443";
    const std::string file = s + "/ormel/files/1";
    const std::string page = s + "/ormel/inbox";
    struct Case {
        const char* name;
        // Filled by position: the file's address, the page shown in the window, the fetch metadata
        // for site, destination and user activation, and last a gesture flag, left at its default
        // in the rows that omit it.
        shell::DownloadStart facts;
        bool allowed;
    } cases[] = {
        {"top frame, by the service page", {file, page, "same-origin", "document", ""}, true},
        {"top frame, clicked", {file, page, "same-origin", "document", "?1"}, true},
        {"service frame, clicked", {file, page, "same-origin", "iframe", "?1"}, true},
        {"service blob, clicked link", {"blob:" + s + "/5f0c", page, "", "", "", true}, true},
        {"service blob, no gesture", {"blob:" + s + "/5f0c", page, "", "", ""}, false},
        {"blob of another origin, clicked", {"blob:https://127.0.0.1:8443/5f0c", page, "", "", "", true}, false},
        {"data address, clicked", {"data:text/plain,hi", page, "", "", "", true}, false},
        {"service address without fetch metadata", {file, page, "", "", "", true}, false},
        {"service frame, gesture on its navigation", {file, page, "same-origin", "iframe", "", true}, true},
        {"service frame, no gesture", {file, page, "same-origin", "iframe", ""}, false},
        {"frame of another origin, clicked",
         {"https://127.0.0.1:8443/f", page, "same-origin", "iframe", "", true},
         false},
        {"frame of another origin sending the top frame after a click",
         {file, page, "cross-site", "document", "", true},
         false},
        {"hidden frame of another origin, its own file",
         {"https://127.0.0.1:8443/f", page, "cross-site", "iframe", ""},
         false},
        {"frame of another origin navigating itself",
         {"https://127.0.0.1:8443/f", page, "same-origin", "iframe", "?1"},
         false},
        {"frame of another origin pointing at a service file", {file, page, "cross-site", "iframe", "?1"}, false},
        {"frame of another origin sending the top frame", {file, page, "cross-site", "document", "?1"}, false},
        {"same site, other origin", {file, page, "same-site", "document", "?1"}, false},
        {"started by the program itself", {file, page, "none", "document", "?1"}, false},
        {"another port", {"https://svc.example:9999/f", page, "same-origin", "document", "?1"}, false},
        {"plain http", {"http://svc.example:8443/f", page, "same-origin", "document", "?1"}, false},
        {"blob of another origin", {"blob:https://127.0.0.1:8443/5f0c", page, "same-origin", "document", "?1"}, false},
        {"data address", {"data:text/plain,hi", page, "same-origin", "document", "?1"}, false},
        {"the launcher page shown", {file, "ormel://app.invalid/index.html", "same-origin", "document", "?1"}, false},
        {"no page", {file, "", "same-origin", "document", "?1"}, false},
        {"unparsable address", {"https://[x/", page, "same-origin", "document", "?1"}, false},
    };
    // The rows fix these rules. A file address needs same-origin metadata and a service page on
    // top; a frame also needs a gesture, either ?1 or the flag, while the top frame does not. A
    // blob of the service comes without metadata and needs the flag. An address that does not
    // parse is refused like the others.
    for (const auto& c : cases) EXPECT_EQ(ormel::may_start_download(c.facts, *service), c.allowed) << c.name;
}

// The file shown in the file manager by the window; where the window cannot (another
// backend, or the window is gone), its folder opened.
TEST(Downloads, TheNotificationsClickShowsTheFileElseOpensItsFolder) {
    // Shows is a window that can do it, Fails one whose call fails, and Gone an app with no main
    // window at all.
    enum class Window { Shows, Fails, Gone };
    for (Window window : {Window::Shows, Window::Fails, Window::Gone}) {
        // New fakes for each case, so the log and the notification count start empty. The desktop
        // state is declared before the services that use it and so outlives them.
        fakes::FakeApp app;
        fakes::DesktopState desktop;
        fakes::FakeDesktopServices services(desktop);
        if (window != Window::Gone) {
            fakes::FakeWindow& main = app.add_window("main");
            // The failed call is still logged, which is why Fails and Shows expect the same log
            // below.
            if (window == Window::Fails) main.failing.insert("show_in_folder");
        }
        const shell::DownloadHandlers handlers = ormel::download_handlers(app, services);
        shell::DownloadOutcome outcome;
        outcome.kind = shell::DownloadOutcome::Kind::Finished;
        outcome.file_name = "report (1).pdf";
        outcome.folder_uri = "file:///home/u/Downloads";
        outcome.path = "/home/u/Downloads/report (1).pdf";
        handlers.on_outcome(outcome);
        // Exactly one notification, asserted because the lines below index it.
        ASSERT_EQ(desktop.notifications.size(), 1u);
        EXPECT_EQ(desktop.notifications[0].title, "Downloaded report (1).pdf");
        // The callback has to be set before the test can call it as a click would.
        ASSERT_TRUE(desktop.notifications[0].on_activated);
        desktop.notifications[0].on_activated("");
        EXPECT_TRUE(desktop.opened.empty());  // on the UI thread, not before
        // The click only posts its work; the fake runs it here, in place of the UI thread.
        app.run_posted();
        const bool shown = window == Window::Shows;
        const std::vector<std::string> asked{"main.show_in_folder:/home/u/Downloads/report (1).pdf"};
        // Shows gives one log entry and opens nothing; Fails gives the same entry and the folder
        // is opened; Gone logs nothing and the folder is opened.
        EXPECT_EQ(app.log.entries, window == Window::Gone ? std::vector<std::string>{} : asked);
        EXPECT_EQ(desktop.opened, shown ? std::vector<std::string>{} : std::vector<std::string>{outcome.folder_uri});
    }
}

}  // namespace
