#pragma once

// Runs this process out of file descriptors for as long as it lives: the soft open-file
// limit is lowered a little above what is open and the rest is filled, leaving `spare`
// descriptors free. Each ctest case runs in a process of its own, and the limit is put
// back afterwards.

#include <sys/resource.h>

#include <vector>

namespace quorlan::services::testing {

class FullDescriptorTable {
 public:
    explicit FullDescriptorTable(int spare = 0);
    ~FullDescriptorTable();
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

 private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

// A TCP connection to 127.0.0.1:port, blocking; -1 when it cannot be made.
int ConnectLoopback(unsigned short port);
// Waits (up to 20 s) for the peer to close `fd`; true when it read the end of the stream.
bool ReadsEndOfStream(int fd);

}  // namespace quorlan::services::testing
