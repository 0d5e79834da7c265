/*
 * Looks up display texts by key in JSON tables, one per locale, and falls back step by step when a
 * text is missing. LocalizedText picks the locale from the preferences, asks TableOf for its
 * table, then tries the English table and finally the caller's fallback. TableOf goes through the
 * folders from TableFolders and keeps the outcome in a map that lasts for the whole run.
 */
#include "game/match/StringTable.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"

namespace game {

namespace fs = std::filesystem;

std::optional<StringTable> StringTable::Load(const fs::path& file) {
    std::ifstream in(file);
    // A file that can't be opened is passed over without a log line, since TableOf probes several
    // folders and a miss in one of them is ordinary.
    if (!in) return std::nullopt;
    // With exceptions off, malformed JSON yields a discarded value; that is not an object, so the
    // check below rejects it too.
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("strings") || !doc["strings"].is_object()) {
        engine::log::Warn(
            "string table {} is not a JSON object with an object \"strings\"; "
            "its texts are not used",
            file.string());
        return std::nullopt;
    }
    std::map<std::string, std::string> texts;
    for (const auto& [key, value] : doc["strings"].items()) {
        if (!value.is_string()) {
            engine::log::Warn(
                "string table {}: the value of {} is not text; its texts are "
                "not used",
                file.string(), key);
            return std::nullopt;
        }
        texts.emplace(key, value.get<std::string>());
    }
    return StringTable(std::move(texts));
}

std::string StringTable::Get(const std::string& key, const std::string& fallback) const {
    auto it = texts_.find(key);
    // An empty text counts as missing, so a blank entry in a table yields the fallback.
    return it != texts_.end() && !it->second.empty() ? it->second : fallback;
}

bool IsLocaleCode(const std::string& code) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < code.size() && letter(code[i])) ++i;
    if (i < 2 || i > 8) return false;
    if (i == code.size()) return true;
    if (code[i] != '-' && code[i] != '_') return false;
    // Steps past the separator, so "pt-BR" gives start 3 and ends with i at 5, a length of 2;
    // "pt-" gives length 0 and is refused.
    const std::size_t start = ++i;
    while (i < code.size() && (letter(code[i]) || digit(code[i]))) ++i;
    return i == code.size() && i - start >= 2 && i - start <= 8;
}

namespace {

std::vector<fs::path> TableFolders() {
    // The order is the precedence: TableOf stops at the first folder whose table loads.
    std::vector<fs::path> folders;
    if (const char* dir = std::getenv("QUORLAN_ASSET_DIR"); dir != nullptr && *dir != '\0')
        folders.push_back(fs::path(dir) / "strings");
    folders.emplace_back("assets/strings");
    if (const char* src = std::getenv("QUORLAN_SOURCE_DIR"); src != nullptr && *src != '\0')
        folders.push_back(fs::path(src) / "assets/strings");
#ifdef QUORLAN_SOURCE_ASSETS
    folders.push_back(fs::path(QUORLAN_SOURCE_ASSETS) / "strings");
#endif
    return folders;
}

const StringTable* TableOf(const std::string& locale) {
    // Failed loads are stored as well, as an empty optional, so a locale without a table is
    // neither searched for nor logged again. Map entries stay in place when others are added,
    // which keeps the returned pointers valid.
    static std::map<std::string, std::optional<StringTable>> tables;
    auto it = tables.find(locale);
    if (it == tables.end()) {
        std::optional<StringTable> found;
        for (const fs::path& folder : TableFolders()) {
            found = StringTable::Load(folder / (locale + ".json"));
            if (found) break;
        }
        it = tables.emplace(locale, std::move(found)).first;
    }
    return it->second ? &*it->second : nullptr;
}

}  // namespace

std::string LocalizedText(const std::string& key, const std::string& fallback) {
    std::string locale = "en";
    if (engine::Prefs::IsOpen()) {
        const std::string chosen = engine::Prefs::Instance().GetString("selected-locale", "en");
        if (IsLocaleCode(chosen)) {
            locale = chosen;
        } else if (!chosen.empty()) {
            engine::log::Warn("selected-locale {} is not a language code; English is used", chosen);
        }
    }
    if (locale != "en") {
        if (const StringTable* table = TableOf(locale)) {
            // The empty fallback marks a missing key, which lets the lookup go on to English.
            const std::string text = table->Get(key, "");
            if (!text.empty()) return text;
        }
    }
    const StringTable* english = TableOf("en");
    return english != nullptr ? english->Get(key, fallback) : fallback;
}

}  // namespace game
