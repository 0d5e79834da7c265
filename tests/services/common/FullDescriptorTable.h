#pragma once

// Runs this process out of file descriptors for as long as it lives: the soft open-file
// limit is lowered a little above what is open and the rest is filled, leaving `spare`
// descriptors free. Each ctest case runs in a process of its own, and the limit is put
// back afterwards.

#include <sys/resource.h>

#include <vector>

namespace quorlan::services::testing {

// The sanitizers' runtime needs descriptors of its own while it checks a call (it probes
// memory through a pipe), so in a sanitized build a full table makes it report faults that
// are not there. Tests that run a server while the table is full skip in such builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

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
