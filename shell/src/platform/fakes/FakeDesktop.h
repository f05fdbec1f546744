#pragma once

#include "platform/ReachabilityProbe.h"
#include "platform/ScreenWorkArea.h"
#include "platform/Tray.h"
#include "platform/WindowHints.h"

#include <QList>
#include <QWidget>

#include <atomic>
#include <optional>

namespace platform
{

// A primary monitor the test chooses, or none.
class FakeScreenWorkArea : public ScreenWorkArea
{
public:
    explicit FakeScreenWorkArea(std::optional<WorkArea> area = std::nullopt)
        : m_area(area)
    {
    }
    std::optional<WorkArea> primaryWorkArea() const override { return m_area; }

private:
    std::optional<WorkArea> m_area;
};

// Records the windows it was asked to keep off the taskbar.
class FakeWindowHints : public WindowHints
{
public:
    void keepOffTaskbar(QWidget *window) override { offTaskbar.append(window); }

    QList<QWidget *> offTaskbar;
};

// Answers every probe the same way, at once.
class FakeReachabilityProbe : public ReachabilityProbe
{
public:
    explicit FakeReachabilityProbe(bool reachable = false)
        : m_reachable(reachable)
    {
    }
    bool canReach(const std::string &, std::uint16_t) override
    {
        ++probes;
        return m_reachable;
    }

    std::atomic<int> probes { 0 };

private:
    bool m_reachable;
};

// A tray whose host the test switches on and off; the test emits its signals as the user's clicks would.
class FakeTray : public Tray
{
public:
    bool hostAvailable() const override { return host; }

    bool host = true;
};

} // namespace platform
