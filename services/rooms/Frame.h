#pragma once

// One server envelope, serialized once and shared by every connection it is queued to. The
// bytes are never changed after they are made, so any thread may read them.

#include <chrono>
#include <memory>
#include <string>

#include "services/rooms/Envelope.h"

namespace quorlan::rooms {

struct Frame {
    using Clock = std::chrono::steady_clock;

    std::string bytes;
    Clock::time_point born{};
    bool timed = false;  // an event: its relay latency is recorded when written
};
using FramePtr = std::shared_ptr<const Frame>;

inline FramePtr MakeFrame(const wire::ServerEnvelope& envelope, Frame::Clock::time_point born = {},
                          bool timed = false) {
    auto frame = std::make_shared<Frame>();
    envelope.SerializeToString(&frame->bytes);
    frame->born = born;
    frame->timed = timed;
    return frame;
}

}  // namespace quorlan::rooms
