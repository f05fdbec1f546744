/*
 * canReach reports whether a TCP connection to host and port succeeds within the limits. A numeric
 * IPv4 or IPv6 literal is used directly; any other name goes to the resolver on a detached thread
 * bounded by the lookup timeout. Only the first address found is then tried with a non-blocking
 * connect bounded by the connect timeout. The resolver can be injected, and systemResolver wraps
 * getaddrinfo. Every failure, from an empty host or failed lookup to a socket error, reports
 * unreachable, and each probe opens and closes its own socket.
 */
#include "platform/linux/TcpReachabilityProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform
{

namespace
{

// Owns one descriptor and closes it on scope exit; copying is deleted so it is never closed twice,
// and a failed socket() value of -1 is held but not closed.
class Socket
{
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

socklen_t addressLength(const sockaddr_storage &address)
{
    // Any family other than AF_INET6 gets the IPv4 length.
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// IPv4 is tried first; "::1" fails that parse and succeeds as IPv6, while a name such as
// "localhost" fails both and goes to the resolver.
std::optional<sockaddr_storage> literalAddress(const std::string &host, std::uint16_t port)
{
    sockaddr_storage address {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return address;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return address;
    }
    return std::nullopt;
}

// Runs the resolver on a thread of its own so that a resolver that hangs costs this caller at most `timeout`;
// the abandoned thread finishes in its own time and frees the shared state.
std::optional<std::vector<sockaddr_storage>> resolveWithin(const TcpReachabilityProbe::Resolver &resolver,
    const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout)
{
    // Shared by the caller and the lookup thread; the shared pointer keeps it alive for whichever
    // finishes last.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::vector<sockaddr_storage>> result;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        // Resolver, host and port are captured by value so a thread that outlives a timed-out
        // caller refers to none of its locals.
        std::thread([lookup, resolver, host, port] {
            auto result = resolver(host, port);
            std::lock_guard guard(lookup->mutex);
            lookup->result = std::move(result);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // A thread that cannot be started counts as a failed lookup.
        return std::nullopt;
    }
    std::unique_lock guard(lookup->mutex);
    // The predicate covers spurious wake-ups and a lookup that finished before the wait began.
    if (!lookup->done.wait_for(guard, timeout, [&] { return lookup->finished; }))
        return std::nullopt;
    return std::move(lookup->result);
}

bool connectWithin(const sockaddr_storage &address, std::chrono::milliseconds timeout)
{
    Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return false;
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    // A connect can complete at once, as on loopback.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&address), addressLength(address)) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;

    // The deadline is fixed once so EINTR retries do not stretch the total wait; with a 3000 ms
    // timeout and an interruption at 1200 ms, the next poll waits about 1800 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd waiting { socket.fd(), POLLOUT, 0 };
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(&waiting, 1, int(left.count()));
        if (ready > 0)
            break;
        // errno is read only when poll returned -1; zero means the time ran out.
        if (ready == 0 || errno != EINTR)
            return false;
    }
    // Writable also means "failed": only a zero pending error is a connection.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return false;
    // A connection also must not show POLLERR or POLLHUP.
    return error == 0 && (waiting.revents & (POLLERR | POLLHUP)) == 0;
}

} // namespace

TcpReachabilityProbe::TcpReachabilityProbe(
    Resolver resolver, std::chrono::milliseconds lookupTimeout, std::chrono::milliseconds connectTimeout)
    : m_resolver(std::move(resolver))
    , m_lookupTimeout(lookupTimeout)
    , m_connectTimeout(connectTimeout)
{
}

TcpReachabilityProbe::Resolver TcpReachabilityProbe::systemResolver()
{
    return [](const std::string &host, std::uint16_t port) -> std::optional<std::vector<sockaddr_storage>> {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port is already numeric, so no service-name lookup is made.
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        const std::string service = std::to_string(port);
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
            return std::nullopt;
        std::vector<sockaddr_storage> addresses;
        for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
            // An entry too large for the storage is skipped rather than truncated.
            if (entry->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            sockaddr_storage address {};
            std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
            addresses.push_back(address);
        }
        ::freeaddrinfo(found);
        // May be empty; firstAddress treats that as failure.
        return addresses;
    };
}

std::optional<sockaddr_storage> TcpReachabilityProbe::firstAddress(const std::string &host, std::uint16_t port) const
{
    // An empty host is rejected before any parsing or lookup.
    if (host.empty())
        return std::nullopt;
    if (auto literal = literalAddress(host, port))
        return literal;
    auto addresses = resolveWithin(m_resolver, host, port, m_lookupTimeout);
    if (!addresses || addresses->empty())
        return std::nullopt;
    return addresses->front(); // the others are never tried
}

bool TcpReachabilityProbe::canReach(const std::string &host, std::uint16_t port)
{
    const auto address = firstAddress(host, port);
    // Without an address no socket is opened.
    return address && connectWithin(*address, m_connectTimeout);
}

std::unique_ptr<ReachabilityProbe> createReachabilityProbe()
{
    return std::make_unique<TcpReachabilityProbe>();
}

} // namespace platform
