/*
 * Checks defaultPlatform. It returns xcb as the Qt platform unless the environment value or a
 * -platform or --platform= argument already chose one. In that case it returns an empty choice,
 * leaving Qt's own choice in place.
 */
#include "runtime/startup/PlatformChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(PlatformChoice, X11UnlessTheUserChoseAPlatform)
{
    struct Case {
        const char *what;
        QByteArray environment;
        std::vector<const char *> arguments;
        QByteArray chosen;
    };
    const Case cases[] = {
        { "nothing chosen (a Wayland session too)", "", { "softphone" }, "xcb" },
        { "the environment chose", "wayland", { "softphone" }, "" },
        { "an argument chose", "", { "softphone", "-platform", "wayland" }, "" },
        { "an argument with its value", "", { "softphone", "--platform=offscreen" }, "" },
        { "other arguments only", "", { "softphone", "--reverse" }, "xcb" },
    };
    for (const Case &c : cases) {
        // The arguments are passed as a count and a pointer, the same shape main receives.
        EXPECT_EQ(shell::defaultPlatform(c.environment, int(c.arguments.size()), c.arguments.data()), c.chosen)
            << c.what;
    }
}

} // namespace
