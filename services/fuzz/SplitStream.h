#pragma once

// What the services' session fuzz targets share: one input is sent to a server on 127.0.0.1
// as a byte stream cut into pieces at points the input chooses (each piece its own write, so
// the server's parsers meet requests and frames split anywhere), the sending side is ended,
// and everything the server answers is collected until it closes the connection. A server
// that keeps the connection open after the client's end of stream is a finding too.
//
// Header only, so that each target compiles it with its own instrumentation.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// The server these targets run lives until the process ends; OpenSSL keeps an allocation of
// its own until then, which the leak check at exit would report every time.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}

namespace quorlan::fuzz {

struct SplitInput {
    std::string_view stream;
    std::uint64_t cuts = 0;  // seed of the cut points
};

// The input's last eight bytes (when it has more than eight) seed the cut points; the rest
// is the stream. Seeds in a corpus therefore read as the stream they send.
inline SplitInput Split(const std::uint8_t* data, std::size_t size) {
    SplitInput input;
    if (size > 8) {
        size -= 8;
        for (std::size_t i = 0; i < 8; ++i) input.cuts = (input.cuts << 8) | data[size + i];
    }
    input.stream = std::string_view(reinterpret_cast<const char*>(data), size);
    return input;
}

// splitmix64: small, fast and good enough to spread the cut points.
inline std::uint64_t NextCut(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s (errno %d: %s)\n", what, errno, std::strerror(errno));
    std::abort();
}

inline constexpr int kHeaderReplyWaitMs = 10;

// Sends `input` to 127.0.0.1:port in pieces and returns what the server sent back before it
// closed. With `awaitHeaderReply` the client behaves as a WebSocket client must: it sends the
// stream up to the end of its first HTTP header, waits for the server's reply header (at most
// kHeaderReplyWaitMs), and only then sends the rest. Aborts when the server does not close within
// `closeTimeoutSeconds` of the end of the stream.
inline std::string Exchange(std::uint16_t port, const SplitInput& input,
                            bool awaitHeaderReply = false, int closeTimeoutSeconds = 30) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) Fail("socket");
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // libFuzzer's timer signal interrupts blocking calls now and then; an interrupted connect
    // goes on by itself and is waited for.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) Fail("connect to the server");
        pollfd writable{fd, POLLOUT, 0};
        while (poll(&writable, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            errno = error;
            Fail("connect to the server");
        }
    }
    timeval timeout{closeTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string received;
    char buffer[16384];
    // Reads once; false when the connection has ended.
    auto receive = [&] {
        ssize_t n = 0;
        do {
            n = recv(fd, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Fail("the server kept the connection open after the client's end of stream");
        }
        return false;  // closed (or reset, when it closed with input left unread)
    };
    std::uint64_t state = input.cuts;
    std::string_view rest = input.stream;
    std::size_t headerLeft = std::string_view::npos;
    if (awaitHeaderReply) {
        const auto end = rest.find("\r\n\r\n");
        if (end != std::string_view::npos) headerLeft = end + 4;
    }
    bool open = true;
    while (!rest.empty()) {
        // Pieces of every size, from one byte to the whole rest, so that both cuts inside a
        // token and several messages in one read occur.
        const std::uint64_t r = NextCut(state);
        const std::size_t bound = (r & 3) == 0   ? rest.size()
                                  : (r & 3) == 1 ? 512
                                  : (r & 3) == 2 ? 64
                                                 : 8;
        const std::size_t length =
            std::min({rest.size(), headerLeft, static_cast<std::size_t>(1 + (r >> 8) % bound)});
        ssize_t sent = 0;
        do {
            sent = send(fd, rest.data(), length, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent <= 0) break;  // the server has closed its end; read what it said
        rest.remove_prefix(static_cast<std::size_t>(sent));
        if (headerLeft != std::string_view::npos) {
            headerLeft -= static_cast<std::size_t>(sent);
            if (headerLeft == 0) {
                headerLeft = std::string_view::npos;
                // A request the server cannot finish parsing gets no reply until more bytes
                // come, so the wait is short; a reply that takes longer than that only costs
                // the run the frames the server may then drop.
                while (open && received.find("\r\n\r\n") == std::string::npos) {
                    pollfd reply{fd, POLLIN, 0};
                    int ready = 0;
                    do {
                        ready = poll(&reply, 1, kHeaderReplyWaitMs);
                    } while (ready < 0 && errno == EINTR);
                    if (ready != 1) break;
                    open = receive();
                }
                if (!open) break;
            }
        }
    }
    shutdown(fd, SHUT_WR);
    while (open) open = receive();
    // Reset rather than close: the server closed first, and a reset spares its side the
    // TIME_WAIT state, which millions of runs would otherwise fill the port range with.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    return received;
}

}  // namespace quorlan::fuzz
