#include "desktop/IncomingPlacement.h"

#include <gtest/gtest.h>

namespace
{

struct Case {
    const char *name;
    platform::WorkArea area;
    QPointF topLeft;

    friend void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }
};

class IncomingPlacement : public ::testing::TestWithParam<Case>
{
};

TEST_P(IncomingPlacement, LowerRightCornerOfTheWorkArea)
{
    const QPointF got = shell::incomingTopLeft(GetParam().area);
    EXPECT_DOUBLE_EQ(got.x(), GetParam().topLeft.x());
    EXPECT_DOUBLE_EQ(got.y(), GetParam().topLeft.y());
}

INSTANTIATE_TEST_SUITE_P(Screens, IncomingPlacement,
    ::testing::Values(Case { "Scale1", { QRect(0, 0, 1920, 1040), 1.0 }, { 1564, 912 } },
        Case { "Scale1_5", { QRect(0, 0, 2880, 1560), 1.5 }, { 1564, 912 } },
        Case { "TaskbarOnTheLeft", { QRect(60, 0, 1860, 1080), 1.0 }, { 1564, 952 } },
        Case { "TaskbarOnTop", { QRect(0, 40, 1920, 1040), 1.0 }, { 1564, 952 } },
        Case { "SecondMonitorOrigin", { QRect(1920, 0, 1280, 1024), 1.0 }, { 2844, 896 } },
        Case { "Scale1_25", { QRect(0, 0, 1920, 1080), 1.25 }, { 1180, 736 } }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
