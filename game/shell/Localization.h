#pragma once

// The game's one way of reading texts: the string tables (assets/strings/<locale>.json: a
// JSON object whose "strings" object maps key → text, beside the table's "locale", "name"
// and "rtl"), the list of locales, the selected locale and its change notification, and
// placeholders ("{0}", "{1}", …) filled from arguments.
//
// Every text a player sees comes from here, except names, room codes and numbers. A key
// missing from the selected table shows the English text; a key missing from English too
// shows the key itself. Either is logged once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Event.h"

namespace game {

class StringTable {
 public:
    // The table in `file`; none when the file is missing, is not such an object, or its
    // "strings" hold a value that is not text (the reason is logged). Nothing is taken from a bad
    // table.
    static std::optional<StringTable> Load(const std::filesystem::path& file);
    // A table made from the given texts (tests).
    explicit StringTable(std::map<std::string, std::string> texts = {}, std::string name = {},
                         bool rightToLeft = false)
        : texts_(std::move(texts)), name_(std::move(name)), rightToLeft_(rightToLeft) {}

    // The text of `key`, or `fallback` when the table has none.
    std::string Get(const std::string& key, const std::string& fallback) const;
    bool Has(const std::string& key) const;
    // The language's own name ("English", "العربية") and whether it is written right to left.
    const std::string& name() const { return name_; }
    bool rightToLeft() const { return rightToLeft_; }

 private:
    std::map<std::string, std::string> texts_;
    std::string name_;
    bool rightToLeft_ = false;
};

// True for a locale code that may name a table file: 2 to 8 ASCII letters, then optionally
// '-' or '_' and 2 to 8 letters or digits. Anything else (a path, dots) is refused.
bool IsLocaleCode(const std::string& code);

// `pattern` with every "{n}" replaced by args[n]. A placeholder without an argument is
// left as it stands; "{" not followed by digits and "}" is text.
std::string FormatText(std::string_view pattern, const std::vector<std::string>& args);

// A count or amount with its thousands grouped ("12,500", "-3,000"), the same in every
// language: the tables carry no plural forms, so a number is always shown as a figure.
std::string FormatNumber(long long value);

// The name of the country or region with the two-letter code `region` ("PK") in the
// language `locale` ("ar"), from ICU's locale data; empty when ICU has none.
std::string RegionName(const std::string& region, const std::string& locale);

struct Locale {
    std::string code;  // "en", "ar"
    std::string name;  // in its own language
    bool rightToLeft = false;
};

class Localization {
 public:
    // The codes of the languages the game offers, in the order the settings list them.
    static constexpr const char* kLocaleCodes[] = {"en", "ar"};
    static constexpr const char* kDefaultLocale = "en";
    // The preference that holds the chosen code across runs.
    static constexpr const char* kPreferenceKey = "selected-locale";

    // The process-wide facility. Tables are read on first use from the asset folders.
    static Localization& Instance();

    // The offered locales whose table could be read.
    std::vector<Locale> Locales();

    // The selected locale's code; English until another is selected.
    const std::string& SelectedCode() const { return selected_; }
    bool IsRightToLeft();

    // Makes `code` the selected locale and tells every listener. A code that is not
    // offered or whose table cannot be read selects English (logged). Stores nothing.
    void SelectLocale(const std::string& code);
    // Selects the locale stored under "selected-locale" (English when none is stored or
    // the stored code is unknown). Called once at start-up.
    void RestoreSelectedLocale();

    // The text of `key` in the selected locale, with English and then the key behind it.
    std::string Text(const std::string& key);
    // The same with its placeholders filled.
    std::string Format(const std::string& key, const std::vector<std::string>& args);

    // Raised after the selected locale changed; bound labels refresh on it.
    engine::ui::Event<> onLocaleChanged;
    // Grows by one on every change, so a label that was hidden knows to refresh.
    std::uint64_t generation() const { return generation_; }

    // Tests: use these tables instead of the files (empty map: read the files again).
    void UseTables(std::map<std::string, StringTable> tables);

 private:
    const StringTable* TableOf(const std::string& locale);

    std::map<std::string, std::optional<StringTable>> tables_;
    bool tablesFixed_ = false;
    std::string selected_ = kDefaultLocale;
    std::uint64_t generation_ = 0;
    std::set<std::string> reported_;
};

// Shorthands over the facility for the common cases.
std::string Tr(const std::string& key);
std::string Tr(const std::string& key, const std::vector<std::string>& args);

}  // namespace game
