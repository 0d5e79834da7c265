#include "services/rooms/Ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quorlan::rooms {

std::string SignTicket(std::string_view secret, std::string_view userId) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(userId.data()), userId.size(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

bool VerifyTicket(std::string_view secret, std::string_view userId, std::string_view ticket) {
    if (secret.empty()) return false;
    const std::string expected = SignTicket(secret, userId);
    if (ticket.size() != expected.size()) return false;
    return CRYPTO_memcmp(expected.data(), ticket.data(), expected.size()) == 0;
}

}  // namespace quorlan::rooms
