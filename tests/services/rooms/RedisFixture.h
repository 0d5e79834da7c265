#pragma once

// A Redis server of its own for a test: a free loopback port, no persistence, a temporary
// folder, stopped with the object. Start() returns null and says why when redis-server is
// not installed.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/services/backend/TestSupport.h"

namespace quorlan::rooms::testing {

class RedisServer {
 public:
    static std::unique_ptr<RedisServer> Start(std::string& whyNot) {
        const char* candidates[] = {"/usr/bin/redis-server", "/usr/local/bin/redis-server"};
        std::string binary;
        for (const char* c : candidates) {
            if (std::filesystem::exists(c)) binary = c;
        }
        if (binary.empty()) {
            whyNot = "redis-server is not installed (scripts/install-deps.sh installs it)";
            return nullptr;
        }
        auto server = std::unique_ptr<RedisServer>(new RedisServer());
        server->binary_ = binary;
        server->port_ = FreePort();
        if (!server->Run(whyNot)) return nullptr;
        return server;
    }
    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    // Stops the server at once, as a crash would.
    void Kill() {
        process_->Kill(SIGKILL);
        process_->Wait();
    }
    // Starts it again on the same port, empty; false (with the reason) when it cannot.
    bool Restart(std::string& whyNot) { return Run(whyNot); }
    // Runs one command through redis-cli (installed with redis-server); its exit status.
    int Command(const std::vector<std::string>& words) {
        const auto cli = std::filesystem::path(binary_).parent_path() / "redis-cli";
        std::vector<std::string> argv{cli.string(), "-p", std::to_string(port_)};
        argv.insert(argv.end(), words.begin(), words.end());
        quorlan::backend::testing::ChildProcess run(argv, (dir_.Path() / "redis-cli.log").string());
        return run.Wait();
    }

 private:
    RedisServer() = default;
    bool Run(std::string& whyNot) {
        const std::string log =
            (dir_.Path() / ("redis-" + std::to_string(++starts_) + ".log")).string();
        process_ = std::make_unique<quorlan::backend::testing::ChildProcess>(
            std::vector<std::string>{binary_, "--port", std::to_string(port_), "--bind",
                                     "127.0.0.1", "--save", "", "--appendonly", "no", "--dir",
                                     dir_.Path().string()},
            log);
        const auto line = quorlan::backend::testing::WaitForLogLine(
            log, {"Ready to accept", "Failed listening", "FATAL"}, 20000);
        if (line.find("Ready to accept") != std::string::npos) return true;
        whyNot = "redis-server did not start: " + line;
        return false;
    }
    static std::uint16_t FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        close(fd);
        return ntohs(address.sin_port);
    }
    quorlan::backend::testing::TempDir dir_;
    std::string binary_;
    std::uint16_t port_ = 0;
    int starts_ = 0;
    std::unique_ptr<quorlan::backend::testing::ChildProcess> process_;
};

}  // namespace quorlan::rooms::testing
