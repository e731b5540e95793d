// Menu items: the factories and the check mark with its observer.
#include <gtest/gtest.h>

#include "shell/menu.h"

namespace {

TEST(MenuItem, FactoriesAndCheckMark) {
    auto open = shell::MenuItem::normal("open", "Open Ormel");
    auto check = shell::MenuItem::check("autostart", "Start when I log in", true);
    auto sep = shell::MenuItem::separator();
    EXPECT_EQ(open->kind(), shell::MenuItem::Kind::Normal);
    EXPECT_EQ(check->kind(), shell::MenuItem::Kind::Check);
    EXPECT_EQ(sep->kind(), shell::MenuItem::Kind::Separator);
    EXPECT_TRUE(open->enabled() && check->enabled());
    EXPECT_TRUE(check->checked());
    EXPECT_EQ(check->label(), "Start when I log in");

    int notified = 0;
    check->set_observer([&] { ++notified; });
    EXPECT_TRUE(check->set_checked(false));
    EXPECT_FALSE(check->checked());
    EXPECT_TRUE(check->set_checked(false));  // the backend hears even an unchanged mark
    EXPECT_EQ(notified, 2);

    open->set_observer([&] { ++notified; });
    EXPECT_FALSE(open->set_checked(true));  // only check items carry a mark
    EXPECT_FALSE(open->checked());
    EXPECT_EQ(notified, 2);
}

}  // namespace
