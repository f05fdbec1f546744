#pragma once

#include "platform/ReachabilityProbe.h"
#include "runtime/bridge/CommandCall.h"

#include <QThreadPool>

#include <memory>

namespace shell
{

// The command can_reach: the probe runs on a pool of its own, so neither the main thread nor other commands wait
// on the network.
class CanReach
{
public:
    explicit CanReach(std::shared_ptr<platform::ReachabilityProbe> probe);
    ~CanReach();

    void handle(const CommandCall &call);

private:
    std::shared_ptr<platform::ReachabilityProbe> m_probe;
    QThreadPool m_pool;
};

} // namespace shell
