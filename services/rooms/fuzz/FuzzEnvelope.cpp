// libFuzzer target: any byte string given to the envelope decoder must either decode into an
// envelope that passes its own checks again, or be refused with a reason; never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/rooms/Envelope.h"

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
