// The manual page names every argument the program reads and every file it keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command_line.h"
#include "desktop/site_permission_file.h"
#include "desktop/window_state_file.h"
#include "desktop/zoom_level.h"

namespace {

std::string manual_page() {
    std::ifstream in(ORMEL_MANUAL_PAGE_SOURCE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// As roff writes it: a hyphen is "\-".
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The part of the page from the section `from` to the next one.
std::string section(const std::string& page, std::string_view from) {
    const auto start = page.find(".SH " + std::string(from) + "\n");
    if (start == std::string::npos) return {};
    return page.substr(start, page.find(".SH ", start + 1) - start);
}

TEST(ManualPage, NamesEveryArgumentAndFile) {
    const std::string page = manual_page();
    ASSERT_FALSE(page.empty()) << ORMEL_MANUAL_PAGE_SOURCE;
    const std::string synopsis = section(page, "SYNOPSIS"), options = section(page, "OPTIONS");
    for (std::string_view argument : ormel::kArguments) {
        EXPECT_NE(synopsis.find(roff(argument)), std::string::npos) << argument;
        EXPECT_NE(options.find(".B " + roff(argument) + "\n"), std::string::npos) << argument;
    }
    const std::string files = section(page, "FILES");
    for (std::string_view file : {ormel::desktop::kWindowStateFileName, ormel::desktop::kSitePermissionFileName,
                                  ormel::desktop::kZoomLevelFileName})
        EXPECT_NE(files.find("@ORMEL_APP_IDENTIFIER@/" + std::string(file) + "\n"), std::string::npos) << file;
    EXPECT_NE(files.find("autostart/@ORMEL_APP_IDENTIFIER@.desktop"), std::string::npos);
}

}  // namespace
