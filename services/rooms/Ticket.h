#pragma once

// Login tickets: the backend signs a user id with the secret both services share, and the
// room service accepts a login only with that signature, so a claimed user id is never trusted.

#include <string>
#include <string_view>

namespace quorlan::rooms {

// Lowercase hex HMAC-SHA256 of the user id's UTF-8 bytes under the secret.
std::string SignTicket(std::string_view secret, std::string_view userId);

// True when `ticket` is exactly the signature of `userId`. Compares in constant time.
bool VerifyTicket(std::string_view secret, std::string_view userId, std::string_view ticket);

}  // namespace quorlan::rooms
