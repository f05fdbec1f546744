#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform
{

// The longest a probe's TCP connection attempt may take.
inline constexpr std::chrono::milliseconds kProbeTimeout { 400 };
// The longest a probe waits for the system's resolver before it gives up on a host name.
inline constexpr std::chrono::milliseconds kProbeLookupTimeout { 2000 };

// Whether one TCP port answers: a single connection attempt to the host's first address, closed at once.
class ReachabilityProbe
{
public:
    virtual ~ReachabilityProbe() = default;
    // Blocks for at most kProbeLookupTimeout + kProbeTimeout; every failure is false. Safe to call from any thread.
    virtual bool canReach(const std::string &host, std::uint16_t port) = 0;
};

std::unique_ptr<ReachabilityProbe> createReachabilityProbe();

} // namespace platform
