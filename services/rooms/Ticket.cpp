/*
 * Signs and checks login tickets with a keyed hash and keeps no state between calls. Signing and
 * checking both build the hash through the same helper, so they agree on the message byte for
 * byte. A check goes from the text's shape to the signature and then to the clock, and the first
 * failure decides the verdict.
 */
#include "services/rooms/Ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <cstdint>

namespace quorlan::rooms {
namespace {

// Issue times are at most this many digits: far beyond any real date, and short enough that
// the parse cannot overflow.
constexpr std::size_t kMaxIssuedDigits = 12;

// The issue time comes first and holds only digits, so the first colon always ends it, even when
// the user id contains colons.
std::string Signature(std::string_view secret, std::string_view issued, std::string_view userId) {
    std::string message;
    message.reserve(issued.size() + 1 + userId.size());
    message.append(issued).append(":").append(userId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xa7 becomes "a7", and the 32-byte digest 64 characters.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace

std::string SignTicket(std::string_view secret, std::string_view userId,
                       std::chrono::sys_seconds issuedAt) {
    const std::string issued = std::to_string(issuedAt.time_since_epoch().count());
    return issued + "." + Signature(secret, issued, userId);
}

TicketVerdict CheckTicket(std::string_view secret, std::string_view userId, std::string_view ticket,
                          std::chrono::sys_seconds now, const TicketPolicy& policy) {
    if (secret.empty()) return TicketVerdict::kWrongSignature;
    const auto dot = ticket.find('.');
    // A dot at 0 would leave no issue time, and the check of its first character below needs one.
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxIssuedDigits) {
        return TicketVerdict::kMalformed;
    }
    const std::string_view issued = ticket.substr(0, dot);
    std::int64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(issued.data(), issued.data() + issued.size(), seconds);
    // The parse stops at the first non-digit, so "12x" fails on the end pointer; it also accepts a
    // minus sign, hence the separate test.
    if (error != std::errc() || end != issued.data() + issued.size() || issued[0] == '-') {
        return TicketVerdict::kMalformed;
    }
    // Signs the text as received, not the parsed number: "012" and "12" need different signatures.
    const std::string expected = Signature(secret, issued, userId);
    const std::string_view given = ticket.substr(dot + 1);
    // The lengths must match first, because the comparison reads that many bytes from both.
    if (given.size() != expected.size() ||
        CRYPTO_memcmp(expected.data(), given.data(), expected.size()) != 0) {
        return TicketVerdict::kWrongSignature;
    }
    const std::chrono::sys_seconds issuedAt{std::chrono::seconds(seconds)};
    // Both limits are inclusive: by default 60 seconds ahead or 86400 seconds old still passes.
    if (issuedAt > now + policy.maxSkew) return TicketVerdict::kFromTheFuture;
    if (now - issuedAt > policy.maxAge) return TicketVerdict::kExpired;
    return TicketVerdict::kValid;
}

std::string_view DescribeTicketVerdict(TicketVerdict verdict) {
    switch (verdict) {
        case TicketVerdict::kValid:
            return "the ticket is valid";
        case TicketVerdict::kMalformed:
            return "the ticket is malformed";
        case TicketVerdict::kWrongSignature:
            return "the ticket does not match the user id";
        case TicketVerdict::kExpired:
            return "the ticket has expired";
        case TicketVerdict::kFromTheFuture:
            return "the ticket's issue time lies in the future";
    }
    return "the ticket was not accepted";
}

}  // namespace quorlan::rooms
