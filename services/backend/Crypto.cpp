/*
 * Wraps OpenSSL's random generator, SHA-256 and constant-time comparison, throwing when the
 * generator or the digest fails, so no caller goes on with unfilled bytes.
 */
#include "services/backend/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace quorlan::backend {
namespace {

std::string Hex(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xf]);
    }
    return out;
}

void FillRandom(unsigned char* data, size_t size) {
    if (RAND_bytes(data, static_cast<int>(size)) != 1) {
        throw std::runtime_error("secure random source failed");
    }
}

}  // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    FillRandom(data.data(), data.size());
    return Hex(data.data(), data.size());
}

unsigned RandomBelow(unsigned bound) {
    // The bound must be at least 1. Draws at or above the largest usable multiple of it are
    // repeated: for 10, the limit is 4294967295 - 5 = 4294967290, so each remainder has equally
    // many values behind it.
    unsigned limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        unsigned value = 0;
        FillRandom(reinterpret_cast<unsigned char*>(&value), sizeof value);
        if (value < limit) return value % bound;
    }
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256 failed");
    }
    return Hex(digest, size);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorlan::backend
