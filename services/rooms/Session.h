#pragma once

// The connection of one logged-in (or logging-in) client, from its WebSocket handshake to
// its close: one read loop that checks every frame and runs it, one write queue bounded in
// bytes that sends what is queued as one batch per write, the login with its ticket check,
// the rate limits, and the member side of the client's room. Each session runs on one
// event loop; its room runs on the loop that created it, and the two post to each other
// when those differ.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "services/rooms/Envelope.h"
#include "services/rooms/Room.h"
#include "services/rooms/Shared.h"
#include "services/rooms/TlsStream.h"

namespace quorlan::rooms {

class Session : public MemberSink {
 public:
    // Thread-safe. Ends the connection with a Closing envelope and a close frame.
    virtual void Close(wire::CloseCause cause, std::string reason) = 0;
    // Shutdown only, with the worker threads stopped: breaks the session <-> room cycle.
    virtual void Detach() = 0;
    // Thread-safe; the server's idle sweep calls it every quarter of the idle time. A
    // connection that has sent nothing for half the idle time is pinged, and one silent for
    // all of it is dropped, on its own loop. (One coarse sweep instead of a timer per
    // connection re-armed by every message it sends.)
    virtual void Sweep(std::chrono::steady_clock::time_point now) = 0;
};

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// Takes over a connection whose first request asked for a WebSocket upgrade: answers the
// handshake and runs the session until the connection ends. `address` is the peer's
// address without its port; the connection already holds a pending-login slot for it.
void StartSession(Shared& shared, boost::beast::tcp_stream stream, std::string peer,
                  std::string address, SocketToken token, UpgradeRequest request);
void StartSession(Shared& shared, TlsStream stream, std::string peer, std::string address,
                  SocketToken token, UpgradeRequest request);

// Shutdown only, with the worker threads stopped: drops every room's members and every
// session's room and queue, so that the references between them no longer keep each other.
void DetachAll(Shared& shared);

}  // namespace quorlan::rooms
