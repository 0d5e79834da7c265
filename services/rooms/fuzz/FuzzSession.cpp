// libFuzzer target for the connection: any byte stream, cut into pieces anywhere, sent to a
// running room server (plain WebSockets on loopback) from the first byte of its HTTP upgrade
// on. Whatever it holds (a login, room operations, events, control and continuation frames,
// garbage) the server must answer without crashing and close the connection once the stream
// ends. The seeds log in with a ticket that the server's fixed clock keeps valid.

#include <google/protobuf/stubs/logging.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/fuzz/SplitStream.h"
#include "services/rooms/fuzz/FuzzServer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refused frame is logged and the fuzzer makes millions; QUORLAN_FUZZ_LOG=1 shows the
    // log when replaying a finding.
    spdlog::set_level(std::getenv("QUORLAN_FUZZ_LOG") ? spdlog::level::info : spdlog::level::off);
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorlan::rooms::Server server(quorlan::rooms::fuzz::FuzzConfig());
    static const std::uint16_t port = server.Start();
    const std::string received =
        quorlan::fuzz::Exchange(port, quorlan::fuzz::Split(data, size), true);
    // The HTTP gate answers every complete request line with a status line; an incomplete
    // one may get nothing.
    if (!received.empty() && received.rfind("HTTP/1.1 ", 0) != 0) {
        std::fprintf(stderr, "the server's first bytes are not a status line\n");
        std::abort();
    }
    return 0;
}
