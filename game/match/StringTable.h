#pragma once

// The texts of the game's string tables (assets/strings/<locale>.json: a JSON object whose
// "strings" object maps key → text, beside the table's "locale", "name" and "rtl"). The results
// screen takes its headers from here, in the chosen language.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace game {

class StringTable {
 public:
    // The table in `file`; none when the file is missing, is not such an object, or its
    // "strings" hold a value that is not text (the reason is logged). Nothing is taken from a bad
    // table.
    static std::optional<StringTable> Load(const std::filesystem::path& file);
    // A table made from the given texts (tests).
    explicit StringTable(std::map<std::string, std::string> texts = {})
        : texts_(std::move(texts)) {}

    // The text of `key`, or `fallback` when the table has none.
    std::string Get(const std::string& key, const std::string& fallback) const;

 private:
    std::map<std::string, std::string> texts_;
};

// True for a locale code that may name a table file: 2 to 8 ASCII letters, then optionally
// '-' or '_' and 2 to 8 letters or digits. Anything else (a path, dots) is refused.
bool IsLocaleCode(const std::string& code);

// The text of `key` in the language stored under "selected-locale" (English when none is
// chosen, the code is not a locale, or its table lacks the key), else `fallback`. Tables are
// read once and kept.
std::string LocalizedText(const std::string& key, const std::string& fallback);

}  // namespace game
