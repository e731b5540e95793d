// The notification-area tip: at most 127 UTF-16 units of text, never half a character.
#include <gtest/gtest.h>

#include <string>

#include "shell/tray_tip.h"

namespace {

TEST(TrayTip, CutsToWhatTheNotificationAreaTakes) {
    const std::u16string pair = u"\U0001F600";  // one character, two units
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t units;  // of the tip
    };
    const Case cases[] = {
        {"short text as it is", u"Ormel: 3 new", 12},
        {"empty", u"", 0},
        {"127 units as they are", std::u16string(127, u'a'), 127},
        {"longer text cut to 127", std::u16string(300, u'a'), 127},
        {"a pair across the cut goes whole", std::u16string(126, u'a') + pair, 126},
        {"a pair ending at the cut stays", std::u16string(125, u'a') + pair + u"b", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string tip = shell::tray_tip(c.text);
        EXPECT_EQ(tip.size(), c.units);
        EXPECT_EQ(tip, c.text.substr(0, c.units));
        EXPECT_LT(tip.size(), shell::kTipUnits);  // room for the terminating zero
    }
}

}  // namespace
