/*
 * Tests the TCP reachability probe against loopback listeners that accept, refuse or stay silent,
 * and against injected resolvers that count their calls or hang. A numeric host is expected to
 * connect without any lookup. A name goes through the resolver, and only the first address it
 * returns is tried. The tests time each probe to show that a refusal ends at once, while silence
 * and a hanging lookup end close to their limits.
 */
#include "platform/linux/TcpReachabilityProbe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::TcpReachabilityProbe;

namespace
{

// A loopback TCP listener for one test.
class Listener
{
public:
    // Port 0 in the zeroed address lets the kernel pick a free loopback port. getsockname then
    // reads that port back into m_port in host byte order.
    explicit Listener(int backlog = 16)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, backlog);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    // Setting m_fd to -1 makes a later close, including the destructor's, do nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A port that refuses: bound once, then closed.
std::uint16_t closedPort()
{
    Listener listener;
    const std::uint16_t port = listener.port();
    listener.close();
    return port;
}

// Starts a non-blocking connect and returns without waiting, leaving the handshake in flight. The
// caller owns the returned descriptor.
int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

// Builds the kind of entry a resolver returns: IPv4 loopback with the port in network byte order.
sockaddr_storage loopback(std::uint16_t port)
{
    sockaddr_storage storage {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    return storage;
}

// A resolver that must not be asked.
struct CountingResolver {
    // The counter is held through a shared_ptr, so every copy of a resolver returned by get()
    // increments the one count the test reads. When answer is left as nullopt, the resolver
    // reports a failed lookup.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::optional<std::vector<sockaddr_storage>> answer;

    TcpReachabilityProbe::Resolver get() const
    {
        // The lambda copies answer when get() is called, so changing answer afterwards does not
        // affect a resolver already handed out.
        return [calls = calls, answer = answer](const std::string &, std::uint16_t) {
            ++*calls;
            return answer;
        };
    }
};

template <typename F> std::chrono::milliseconds timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(ReachabilityProbe, OpenPortIsReachableWithoutALookupAndSeesNoData)
{
    Listener listener;
    CountingResolver resolver;
    TcpReachabilityProbe probe(resolver.get());
    EXPECT_TRUE(probe.canReach("127.0.0.1", listener.port()));
    // A dotted IPv4 host must connect without asking the resolver, so the counter stays at 0.
    EXPECT_EQ(*resolver.calls, 0);

    // The service sees a connection that is opened and closed with nothing sent.
    const int accepted = ::accept(listener.fd(), nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    pollfd readable { accepted, POLLIN, 0 };
    // The probe closes without writing anything, so the accepted socket becomes readable at end of
    // file and read returns 0 rather than a byte.
    ASSERT_EQ(::poll(&readable, 1, 2000), 1);
    char byte;
    EXPECT_EQ(::read(accepted, &byte, 1), 0);
    ::close(accepted);
}

TEST(ReachabilityProbe, RefusedPortIsFalseAtOnce)
{
    const std::uint16_t port = closedPort();
    TcpReachabilityProbe probe;
    bool reached = true;
    // With no listener on the loopback port, the connect is reset at once, so 200 ms is plenty of
    // time.
    const auto took = timed([&] { reached = probe.canReach("127.0.0.1", port); });
    EXPECT_FALSE(reached);
    EXPECT_LT(took, 200ms);
}

TEST(ReachabilityProbe, SilentPortIsFalseAtTheTimeLimit)
{
    // With its accept queue full, a listener drops further handshakes without an answer, like a filtered port.
    Listener listener(0);
    const int a = connectTo(listener.port()), b = connectTo(listener.port());
    // The two filler connects fill the backlog-0 queue. The 100 ms pause lets their handshakes
    // settle before the probe's own attempt arrives and is dropped.
    std::this_thread::sleep_for(100ms);
    TcpReachabilityProbe probe;
    bool reached = true;
    const auto took = timed([&] { reached = probe.canReach("127.0.0.1", listener.port()); });
    ::close(a);
    ::close(b);
    EXPECT_FALSE(reached);
    // The probe must wait out the whole connect limit, allowing up to 10 ms early and 300 ms late.
    EXPECT_GE(took, platform::kProbeTimeout - 10ms);
    EXPECT_LT(took, platform::kProbeTimeout + 300ms);
}

TEST(ReachabilityProbe, FalseWithoutAnAttempt)
{
    CountingResolver unresolvable; // answer: lookup fails
    CountingResolver empty;
    // Unlike the failed lookup, this resolver succeeds but returns a list with no addresses.
    empty.answer = std::vector<sockaddr_storage> {};
    struct Case {
        const char *what;
        std::string host;
        std::uint16_t port;
        TcpReachabilityProbe::Resolver resolver;
    } cases[] = {
        { "empty host", "", 80, unresolvable.get() },
        { "name that does not resolve", "nowhere.invalid", 80, unresolvable.get() },
        { "name without addresses", "empty.test", 80, empty.get() },
        { "port 0", "127.0.0.1", 0, unresolvable.get() },
    };
    // Each case builds a fresh probe with its own resolver, and none may report the host
    // reachable.
    for (const Case &c : cases) {
        TcpReachabilityProbe probe(c.resolver);
        EXPECT_FALSE(probe.canReach(c.host, c.port)) << c.what;
    }
}

TEST(ReachabilityProbe, OnlyTheFirstResolvedAddressIsTried)
{
    Listener open;
    const std::uint16_t refused = closedPort();

    CountingResolver refusedFirst;
    refusedFirst.answer = std::vector { loopback(refused), loopback(open.port()) };
    // Both lists hold loopback addresses. With the refused port first, the result is false even
    // though the second address is listening, so no later address is tried. The port passed to
    // canReach does not matter here, because the resolver returns addresses that carry their own
    // ports.
    EXPECT_FALSE(TcpReachabilityProbe(refusedFirst.get()).canReach("pbx.test", 1));

    CountingResolver openFirst;
    openFirst.answer = std::vector { loopback(open.port()), loopback(refused) };
    EXPECT_TRUE(TcpReachabilityProbe(openFirst.get()).canReach("pbx.test", 1));
    // One canReach call makes exactly one lookup.
    EXPECT_EQ(*openFirst.calls, 1);
}

TEST(ReachabilityProbe, HangingLookupIsBounded)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The resolver blocks until it is released. With a 300 ms lookup limit, canReach must give up
    // at about that time while the lookup is still running. Setting release afterwards lets the
    // lookup return.
    TcpReachabilityProbe probe(
        [release](const std::string &, std::uint16_t) -> std::optional<std::vector<sockaddr_storage>> {
            while (!*release)
                std::this_thread::sleep_for(10ms);
            return std::nullopt;
        },
        300ms);
    bool reached = true;
    const auto took = timed([&] { reached = probe.canReach("slow.test", 80); });
    *release = true;
    EXPECT_FALSE(reached);
    // The 290 ms floor allows a little timer slack below the 300 ms limit.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 800ms);
}

TEST(ReachabilityProbe, SystemResolverFindsLocalhost)
{
    Listener listener;
    // The real system lookup of localhost must return at least one address. A name in the reserved
    // .invalid domain never resolves, so the probe must report it unreachable even though the port
    // is open.
    auto addresses = TcpReachabilityProbe::systemResolver()("localhost", listener.port());
    ASSERT_TRUE(addresses.has_value());
    ASSERT_FALSE(addresses->empty());
    EXPECT_FALSE(TcpReachabilityProbe().canReach("name.invalid", listener.port()));
}

} // namespace
