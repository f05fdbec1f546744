#pragma once

#include "platform/ReachabilityProbe.h"

#include <sys/socket.h>

#include <functional>
#include <optional>

namespace platform
{

class TcpReachabilityProbe : public ReachabilityProbe
{
public:
    // The system resolver's addresses for a host name with the port filled in, or nullopt when the lookup fails.
    using Resolver
        = std::function<std::optional<std::vector<sockaddr_storage>>(const std::string &host, std::uint16_t port)>;

    explicit TcpReachabilityProbe(Resolver resolver = systemResolver(),
        std::chrono::milliseconds lookupTimeout = kProbeLookupTimeout,
        std::chrono::milliseconds connectTimeout = kProbeTimeout);

    bool canReach(const std::string &host, std::uint16_t port) override;

    static Resolver systemResolver();

private:
    std::optional<sockaddr_storage> firstAddress(const std::string &host, std::uint16_t port) const;

    Resolver m_resolver;
    std::chrono::milliseconds m_lookupTimeout;
    std::chrono::milliseconds m_connectTimeout;
};

} // namespace platform
