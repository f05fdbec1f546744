#include "desktop/CanReach.h"

namespace shell
{

namespace
{

// Probes hold a thread only for their bounded lookup and connection attempt.
constexpr int kMaxConcurrentProbes = 32;

} // namespace

CanReach::CanReach(std::shared_ptr<platform::ReachabilityProbe> probe)
    : m_probe(std::move(probe))
{
    m_pool.setMaxThreadCount(kMaxConcurrentProbes);
}

CanReach::~CanReach()
{
    m_pool.waitForDone();
}

void CanReach::handle(const CommandCall &call)
{
    const std::string host = call.args.requiredString(QStringLiteral("host")).toStdString();
    const std::uint16_t port = call.args.requiredU16(QStringLiteral("port"));
    m_pool.start(
        [probe = m_probe, host, port, responder = call.responder] { responder.resolve(probe->canReach(host, port)); });
}

} // namespace shell
