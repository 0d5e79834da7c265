#pragma once

// Login tickets: the backend signs a user id and the time it issued the ticket with the
// secret both services share, and the room service accepts a login only with that signature
// and only while the ticket is young enough, so a claimed user id is never trusted and a
// leaked ticket stops working after a while.
//
// A ticket is one text, "<issued>.<signature>": the issue time in whole seconds since the
// Unix epoch, in decimal, then the lowercase hex HMAC-SHA256 of "<issued>:<user id>" (UTF-8)
// under the secret. Clients keep it as it stands.

#include <chrono>
#include <string>
#include <string_view>

namespace quorlan::rooms {

std::string SignTicket(std::string_view secret, std::string_view userId,
                       std::chrono::sys_seconds issuedAt);

// How old a ticket may be, and how far ahead of this service's clock its issue time may lie
// (the two services' clocks are never exactly alike).
struct TicketPolicy {
    std::chrono::seconds maxAge{24 * 60 * 60};
    std::chrono::seconds maxSkew{60};
};

enum class TicketVerdict { kValid, kMalformed, kWrongSignature, kExpired, kFromTheFuture };

// Checks `ticket` for `userId` at `now`. The signature is compared in constant time and
// before the issue time is trusted. An empty secret accepts nothing.
TicketVerdict CheckTicket(std::string_view secret, std::string_view userId, std::string_view ticket,
                          std::chrono::sys_seconds now, const TicketPolicy& policy);

// The refusal shown to a client whose ticket was not accepted.
std::string_view DescribeTicketVerdict(TicketVerdict verdict);

}  // namespace quorlan::rooms
