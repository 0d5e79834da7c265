/*
 * Turns text keys into the words on screen. Text asks TableOf for the selected table, which is
 * read from a JSON file on first need and then kept, and falls back to the English table and
 * finally to the key. SelectLocale changes the selection and raises onLocaleChanged, whose
 * listeners read their texts again through the same instance. The free functions beside it check
 * locale codes, fill placeholders, and format numbers and region names.
 */
#include "game/shell/Localization.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cctype>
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
    if (!in) return std::nullopt;
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    // A failed parse gives a discarded value instead of an exception, and is_object is false for
    // it. As doc is const, contains has to come before operator[], which must not be used there
    // with an absent key.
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
    const std::string name = doc.value("name", std::string());
    // An absent or non-boolean "rtl" counts as left to right; the type test comes first because
    // get<bool> throws on another type.
    const bool rtl = doc.contains("rtl") && doc["rtl"].is_boolean() && doc["rtl"].get<bool>();
    return StringTable(std::move(texts), name, rtl);
}

// An empty text counts as absent, here and in Has, so an entry left blank in a table gives the
// fallback and not an empty label.
std::string StringTable::Get(const std::string& key, const std::string& fallback) const {
    auto it = texts_.find(key);
    return it != texts_.end() && !it->second.empty() ? it->second : fallback;
}

bool StringTable::Has(const std::string& key) const {
    auto it = texts_.find(key);
    return it != texts_.end() && !it->second.empty();
}

// TableOf builds a file name from the code, so the whole string has to match. "en-US" stops at the
// separator with i = 2, then start = 3 and i = 5 give a second part of 2 characters: accepted.
// "en-" fails with a second part of 0, and "zh-Hans-CN" fails because the scan halts at its second
// separator, at 7 of 10.
bool IsLocaleCode(const std::string& code) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < code.size() && letter(code[i])) ++i;
    if (i < 2 || i > 8) return false;
    if (i == code.size()) return true;
    if (code[i] != '-' && code[i] != '_') return false;
    const std::size_t start = ++i;
    while (i < code.size() && (letter(code[i]) || digit(code[i]))) ++i;
    return i == code.size() && i - start >= 2 && i - start <= 8;
}

std::string FormatText(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '{') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            // The j - i <= 3 limit reads at most three digits, so index stays at or below 999 and
            // cannot overflow. "{1000}" therefore finds a digit where "}" should be and is copied
            // as text.
            while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9')
                index = index * 10 + static_cast<std::size_t>(pattern[j++] - '0');
            if (j > i + 1 && j < pattern.size() && pattern[j] == '}' && index < args.size()) {
                // The argument goes straight to the output and i moves past the brace, so a "{0}"
                // inside an argument is not expanded again.
                out += args[index];
                i = j + 1;
                continue;
            }
        }
        out += pattern[i++];
    }
    return out;
}

std::string FormatNumber(long long value) {
    const bool negative = value < 0;
    // Through unsigned, so the most negative value has a magnitude too.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 12500 that
        // is i = 2, with 3 left, giving "12,500". The i > 0 test keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string RegionName(const std::string& region, const std::string& locale) {
    if (region.size() != 2 || !IsLocaleCode(locale)) return {};
    const std::string tag = "und_" + region;
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(tag.c_str(), locale.c_str(), name, 128, &status);
    // ICU answers with the code itself when its data has no name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return {};
    // A UTF-16 unit takes at most three bytes in UTF-8, so the 128 units of name need at most 384.
    // Lengths are passed explicitly, so neither buffer depends on a terminator.
    char utf8[512];
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &written, name, length, &status);
    if (U_FAILURE(status)) return {};
    std::string out(utf8, static_cast<std::size_t>(written));
    // The comparison is made in capitals so that a region given as "pk" still recognises the
    // answer "PK" as a bare code and not a name.
    std::string upper = region;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out == upper ? std::string() : out;
}

namespace {

// The order is the order of preference: TableOf stops at the first folder whose file loads, so a
// missing or malformed table in one folder gives way to the next.
std::vector<fs::path> TableFolders() {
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

bool Offered(const std::string& code) {
    for (const char* offered : Localization::kLocaleCodes)
        if (code == offered) return true;
    return false;
}

}  // namespace

Localization& Localization::Instance() {
    static Localization instance;
    return instance;
}

// Failures are stored too, as an empty optional, so a missing file is searched for and logged
// once, not on every text. The returned pointer stays valid while other locales are added, since
// map nodes do not move, but not past UseTables, which clears the map.
const StringTable* Localization::TableOf(const std::string& locale) {
    auto it = tables_.find(locale);
    if (it == tables_.end()) {
        std::optional<StringTable> found;
        // With tables given by UseTables the files are left alone, and a locale outside that set
        // is simply recorded as absent.
        if (!tablesFixed_ && IsLocaleCode(locale)) {
            for (const fs::path& folder : TableFolders()) {
                found = StringTable::Load(folder / (locale + ".json"));
                if (found) break;
            }
            if (!found) engine::log::Warn("no string table for locale {} was found", locale);
        }
        it = tables_.emplace(locale, std::move(found)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Clearing reported_ lets missing texts be logged afresh for the new tables. The selected locale
// and generation_ stay as they are and no listener is told.
void Localization::UseTables(std::map<std::string, StringTable> tables) {
    tables_.clear();
    reported_.clear();
    tablesFixed_ = !tables.empty();
    for (auto& [code, table] : tables) tables_.emplace(code, std::move(table));
}

std::vector<Locale> Localization::Locales() {
    std::vector<Locale> locales;
    for (const char* code : kLocaleCodes)
        if (const StringTable* table = TableOf(code))
            locales.push_back(
                {code, table->name().empty() ? code : table->name(), table->rightToLeft()});
    return locales;
}

bool Localization::IsRightToLeft() {
    const StringTable* table = TableOf(selected_);
    return table != nullptr && table->rightToLeft();
}

void Localization::SelectLocale(const std::string& code) {
    std::string chosen = code;
    // Offered is asked first so that an unknown code never reaches the file search. English is
    // taken without checking its own table; if that is absent too, Text shows the keys.
    if (!Offered(code) || TableOf(code) == nullptr) {
        engine::log::Warn("locale {} is not offered; English is used", code);
        chosen = kDefaultLocale;
    }
    if (chosen == selected_) return;
    // Selection and generation change before the event, because listeners call Text from inside
    // Invoke and must get the new language.
    selected_ = chosen;
    ++generation_;
    onLocaleChanged.Invoke();
}

void Localization::RestoreSelectedLocale() {
    std::string stored = kDefaultLocale;
    if (engine::Prefs::IsOpen())
        stored = engine::Prefs::Instance().GetString(kPreferenceKey, kDefaultLocale);
    SelectLocale(stored);
}

std::string Localization::Text(const std::string& key) {
    if (const StringTable* table = TableOf(selected_); table != nullptr && table->Has(key))
        return table->Get(key, key);
    const StringTable* english = TableOf(kDefaultLocale);
    const bool inEnglish = english != nullptr && english->Has(key);
    // insert reports true just for a new entry, so each pair of locale and key, such as
    // "ar|common.loading", is logged once however often a label refreshes.
    if (reported_.insert(selected_ + "|" + key).second) {
        if (inEnglish)
            engine::log::Warn("text {} is missing in locale {}; English is shown", key, selected_);
        else
            engine::log::Warn("text {} is in no string table; the key is shown", key);
    }
    return inEnglish ? english->Get(key, key) : key;
}

std::string Localization::Format(const std::string& key, const std::vector<std::string>& args) {
    return FormatText(Text(key), args);
}

std::string Tr(const std::string& key) {
    return Localization::Instance().Text(key);
}

std::string Tr(const std::string& key, const std::vector<std::string>& args) {
    return Localization::Instance().Format(key, args);
}

}  // namespace game
