#pragma once

// What the backend tests share: temporary folders, a test CA and certificates, an HTTPS
// client, and throwaway PostgreSQL clusters.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorlan::backend::testing {

// A folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
 public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

 private:
    std::filesystem::path path_;
};

// A certificate authority made for one test run and a server certificate it signed for
// 127.0.0.1 and localhost (openssl command line, EC P-256 keys).
struct TestCa {
    std::string caFile;
    std::string certificateFile;
    std::string privateKeyFile;
    static TestCa Create(const std::filesystem::path& folder);
};

struct HttpReply {
    long status = 0;
    std::string body;
    std::string contentType;
    std::string error;  // libcurl's text when the request failed below HTTP
};

// Blocking GET through libcurl with certificate checks on.
HttpReply Get(const std::string& url, const std::vector<std::string>& headers = {},
              const std::string& caFile = "");

// RFC 3986 percent-encoding of a query value, as the game sends values.
std::string Encode(const std::string& value);

// Runs a shell command, returns its exit status; output goes to the test log.
int Run(const std::string& command);

// A PostgreSQL cluster in a temporary folder on a free loopback port, for the lifetime of
// the object. Start() returns null and sets whyNot when no cluster can be started here.
class PgCluster {
 public:
    static std::unique_ptr<PgCluster> Start(std::string& whyNot);
    ~PgCluster();
    // A fresh, empty database in the cluster, as a postgresql:// URL.
    std::string NewDatabase();
    // Stops the server (closing every client's connection) and starts it again on the same
    // port; returns once it accepts connections.
    void Restart();

 private:
    PgCluster() = default;
    std::string Wrap(const std::string& command) const;
    std::unique_ptr<TempDir> dir_;
    std::string binDir_;
    std::string runAs_;
    int port_ = 0;
    int databases_ = 0;
};

// A child process started from argv; killed with SIGKILL on destruction if still alive.
class ChildProcess {
 public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~ChildProcess();
    void Kill(int signal);
    // Waits for the child to end and returns its exit status (or 128 + signal).
    int Wait();
    pid_t Pid() const { return pid_; }

 private:
    pid_t pid_ = -1;
};

// Waits up to the timeout for a line of the log that contains one of the markers and
// returns it; empty when none came.
std::string WaitForLogLine(const std::string& logFile, const std::vector<std::string>& markers,
                           int timeoutMs);

// Reads the port number a starting backend logs ("port=N"), waiting up to the timeout.
int WaitForListeningPort(const std::string& logFile, int timeoutMs);

// Waits until `done` holds, for a change a server makes on its own threads with nothing sent
// to a client (a counter, a room removed, a socket torn down, an entry expired). The bound
// only stops a broken test from hanging.
template <typename Predicate>
bool Eventually(Predicate done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quorlan::backend::testing
