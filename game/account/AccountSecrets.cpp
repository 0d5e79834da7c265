/*
 * Loads and stores two account secrets as a small JSON file. Load gives empty secrets when there
 * is no usable file and moves a damaged one aside, to keep a later Save from overwriting it. Save
 * writes a temporary file, flushes it and renames it over the real one, so a reader finds either
 * the old contents or the complete new ones.
 */
#include "game/account/AccountSecrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/log/Log.h"

namespace game {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    // write may take only part of the text: if 60 of 100 bytes go out, the next call starts at 60
    // with 40 left.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

AccountSecrets AccountSecrets::Load(const std::filesystem::path& file) {
    AccountSecrets secrets;
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) return secrets;
    const auto size = std::filesystem::file_size(file, ec);
    std::string text;
    // An oversized or unreadable file leaves text empty, which fails to parse below and is treated
    // like damaged JSON.
    if (!ec && size <= kMaxFileBytes) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (in) text = buffer.str();
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    // A missing member defaults to null, which is not a string, so both members must be present;
    // empty strings are accepted.
    const bool usable = json.is_object() &&
                        json.value("auth_token", nlohmann::json()).is_string() &&
                        json.value("room_ticket", nlohmann::json()).is_string();
    if (!usable) {
        auto aside = file;
        aside += ".unreadable";
        std::filesystem::rename(file, aside, ec);
        engine::log::Error("The account secrets file {} cannot be read; moved to {}", file.string(),
                           aside.string());
        return secrets;
    }
    secrets.authToken = json["auth_token"].get<std::string>();
    secrets.roomTicket = json["room_ticket"].get<std::string>();
    return secrets;
}

bool AccountSecrets::Save(const std::filesystem::path& file) const {
    // With an empty path there is nowhere to store, which counts as success.
    if (file.empty()) return true;
    const std::string text =
        nlohmann::json{{"auth_token", authToken}, {"room_ticket", roomTicket}}.dump(
            1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    // The temporary file sits in the same folder because rename can replace the target only within
    // one file system.
    auto temporary = file;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        engine::log::Error("Cannot write the account secrets to {}: {}", temporary.string(),
                           std::strerror(errno));
        return false;
    }
    // The mode given to open() is reduced by the umask and leaves an existing file's mode
    // alone; the secrets are for the user only, whatever was there before.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        engine::log::Error("Cannot write the account secrets to {}: {}", file.string(),
                           std::strerror(errno != 0 ? errno : error));
        ::unlink(temporary.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable. The new file is already in place, so a
    // failure here does not change the result.
    const int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace game
