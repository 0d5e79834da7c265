// libFuzzer target: any byte string given to the envelope decoder must either decode into an
// envelope that passes its own checks again, or be refused with a reason; never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <google/protobuf/stubs/logging.h>

#include "services/rooms/Envelope.h"

// Invalid UTF-8 in string fields is refused by the parser with a log line each time; the
// fuzzer produces it constantly, so the log is silenced.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorlan::rooms::Limits limits;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    auto decoded = quorlan::rooms::DecodeClientEnvelope(frame, limits);
    if (auto* envelope = std::get_if<quorlan::rooms::wire::ClientEnvelope>(&decoded)) {
        if (quorlan::rooms::CheckClientEnvelope(*envelope, limits)) std::abort();
        std::string again;
        envelope->SerializeToString(&again);
    } else if (std::get<quorlan::rooms::DecodeError>(decoded).reason.empty()) {
        std::abort();
    }
    return 0;
}
