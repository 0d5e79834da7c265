/*
 * Fills the process's descriptor table with /dev/null handles under a lowered soft limit, and
 * supplies loopback client helpers for watching how a server treats its connections meanwhile.
 */
#include "tests/services/common/FullDescriptorTable.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace quorlan::services::testing {

FullDescriptorTable::FullDescriptorTable(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    rlimit low = saved_;
    // open returns the lowest free number, so a probe of 10 sets the limit to 74 and the loop
    // fills up to descriptor 73. The min keeps a lower existing limit.
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(probe) + 64);
    setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        fillers_.push_back(fd);
    }
    for (int i = 0; i < spare && !fillers_.empty(); ++i) {
        ::close(fillers_.back());
        fillers_.pop_back();
    }
}

FullDescriptorTable::~FullDescriptorTable() {
    for (int fd : fillers_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
}

int ConnectLoopback(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadsEndOfStream(int fd) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 20000) != 1) return false;
    char byte = 0;
    // Zero means an orderly close; a reset gives -1 and waiting data gives 1, so both return
    // false.
    return ::read(fd, &byte, 1) == 0;
}

}  // namespace quorlan::services::testing
