/*
 * Serves advertisements from a folder holding catalogue.toml and PNG files, and counts what
 * happens to them. Load and Parse check the whole catalogue up front and throw HouseAdsError at
 * the first problem, so later lookups can rely on the links between units and creatives. Pick
 * rotates through a unit's creatives, RecordRequest and RecordEvent add to labelled counters, and
 * RenderMetrics prints those as Prometheus text. Creatives and units stay fixed after parsing and
 * are read without a lock; the rotation uses atomics, and mutex_ guards the counters.
 */
#include "services/backend/HouseAds.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quorlan::backend {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxUnitIdBytes = 100;
// Pictures are held in memory for the life of the catalogue, so this bounds what one creative can
// cost.
constexpr std::uintmax_t kMaxCreativeBytes = 4 * 1024 * 1024;
// The unit label of requests for units the catalogue does not have.
constexpr const char* kUnknownUnit = "unknown";

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps the bytes exact on platforms that translate line endings, which would
    // corrupt a PNG.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HouseAdsError("cannot read " + path.string());
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Meant for four bytes: 00 00 02 80 gives 2 * 256 + 128 = 640. The cast matters where char is
// signed, as a byte of 0x80 or more would otherwise be sign-extended and set the upper bits.
std::uint32_t BigEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// Width and height from a PNG's header chunk; throws when the bytes are not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(std::string_view png, const std::string& what) {
    // 24 bytes are the 8-byte signature, the chunk's 4-byte length and 4-byte type, then width and
    // height at 4 bytes each. The size test must come first, since substr throws when it starts
    // past the end. Nothing after these fields is examined, so a picture truncated later still
    // passes.
    if (png.size() < 24 || png.substr(0, 8) != kPngSignature || png.substr(12, 4) != "IHDR") {
        throw HouseAdsError(what + " is not a PNG picture");
    }
    return {BigEndian32(png.substr(16, 4)), BigEndian32(png.substr(20, 4))};
}

bool IsCreativeId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Printable ASCII without spaces, so a unit id is safe as a metrics label and in a query.
bool IsUnitId(std::string_view id) {
    if (id.empty() || id.size() > kMaxUnitIdBytes) return false;
    for (char c : id) {
        // Quotes and backslashes are refused because RenderMetrics puts the id between quotes
        // without escaping it. Bytes outside ASCII fail one of the first two comparisons, whether
        // char is signed or not.
        if (c <= ' ' || c > '~' || c == '"' || c == '\\') return false;
    }
    return true;
}

// Looks at the lowercase scheme, at there being something after it, and at the characters; the
// host is not parsed.
bool IsHttpsAddress(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size() || url.substr(0, kScheme.size()) != kScheme) return false;
    for (char c : url) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

// Covers the keys of all formats together. That the duration and reward keys belong to rewarded
// creatives alone is enforced in ReadCreative.
const std::set<std::string> kCreativeKeys = {
    "id",    "format", "file",     "width",         "height",
    "click", "test",   "duration", "reward_amount", "reward_type"};
const std::set<std::string> kUnitKeys = {"id", "format", "test", "creatives"};

void CheckKeys(const toml::table& table, const std::set<std::string>& keys,
               const std::string& where) {
    for (const auto& [key, node] : table) {
        if (!keys.count(std::string(key.str()))) {
            throw HouseAdsError("unknown key " + std::string(key.str()) + " in " + where);
        }
    }
}

std::string RequiredString(const toml::table& table, const char* key, const std::string& where) {
    // Indexing with a missing key gives an empty view, so an absent key and a value of another
    // type end in the same error. An empty string passes and is left to the caller's own checks.
    auto value = table[key].value_exact<std::string>();
    if (!value) throw HouseAdsError(where + " needs the text key " + key);
    return *value;
}

// The fallback stands in for an absent key; a value of the wrong type still throws.
std::int64_t Integer(const toml::table& table, const char* key, std::int64_t fallback,
                     const std::string& where) {
    const toml::node* node = table.get(key);
    if (!node) return fallback;
    auto value = node->value_exact<std::int64_t>();
    if (!value) throw HouseAdsError(where + ": " + key + " must be an integer");
    return *value;
}

bool Flag(const toml::table& table, const char* key, const std::string& where) {
    const toml::node* node = table.get(key);
    if (!node) return false;
    auto value = node->value_exact<bool>();
    if (!value) throw HouseAdsError(where + ": " + key + " must be true or false");
    return *value;
}

AdFormat Format(const toml::table& table, const std::string& where) {
    auto format = ParseAdFormat(RequiredString(table, "format", where));
    if (!format) {
        throw HouseAdsError(where +
                            ": format must be banner, large_banner, interstitial or rewarded");
    }
    return *format;
}

const toml::array& Tables(const toml::table& root, const char* key) {
    // Static, so the reference returned for a missing key outlives the call. In the other case the
    // reference points into root, which the caller must keep alive while iterating.
    static const toml::array kNone;
    const toml::node* node = root.get(key);
    if (!node) return kNone;
    const toml::array* array = node->as_array();
    // Parse relies on this test when it dereferences as_table() on the elements without checking
    // for null.
    if (!array || !array->is_array_of_tables()) {
        throw HouseAdsError(std::string("catalogue: ") + key + " must be a list of tables");
    }
    return *array;
}

// Reads one creative and loads its picture. The id is read first so that the later messages can
// name the creative at fault.
AdCreative ReadCreative(const toml::table& t, const std::filesystem::path& folder) {
    std::string where = "creative";
    CheckKeys(t, kCreativeKeys, where);
    AdCreative c;
    c.id = RequiredString(t, "id", where);
    where = "creative " + c.id;
    if (!IsCreativeId(c.id)) {
        throw HouseAdsError(where + ": id must be 1 to 64 of a-z, 0-9 and -");
    }
    c.format = Format(t, where);
    std::filesystem::path file = RequiredString(t, "file", where);
    // Normalising first folds inner steps: "a/../b.png" becomes "b.png" and is accepted, while
    // "a/../../b.png" becomes "../b.png" and is refused. The test is on the text's first two
    // characters, so a file name that itself begins with two dots is refused too.
    if (file.is_absolute() || file.lexically_normal().string().rfind("..", 0) == 0) {
        throw HouseAdsError(where + ": file must lie inside the catalogue's folder");
    }
    std::filesystem::path path = folder / file;
    std::error_code error;
    // The size is asked for before reading, so an oversized file is not loaded. The error_code
    // overload keeps a missing file from surfacing as a filesystem exception instead of a
    // HouseAdsError.
    auto bytes = std::filesystem::file_size(path, error);
    if (error) throw HouseAdsError(where + ": cannot read " + path.string());
    if (bytes > kMaxCreativeBytes) throw HouseAdsError(where + ": picture larger than 4 MiB");
    c.png = ReadFile(path);
    auto [pixelsWide, pixelsHigh] = PngSize(c.png, path.string());
    // A missing width or height falls back to 0, which the check below refuses, so both keys are
    // in effect required.
    c.width = static_cast<int>(Integer(t, "width", 0, where));
    c.height = static_cast<int>(Integer(t, "height", 0, where));
    auto [maxWidth, maxHeight] = AdFormatMaxSize(c.format);
    if (c.width <= 0 || c.height <= 0 || c.width > maxWidth || c.height > maxHeight) {
        throw HouseAdsError(
            fmt::format("{}: width and height must be positive and at most "
                        "{} x {} for its format",
                        where, maxWidth, maxHeight));
    }
    // The picture may be drawn at any density, but in the declared proportions.
    double declared = static_cast<double>(c.width) / c.height;
    // A height of 0 in the header is treated as 1 to avoid dividing by zero. A 320 x 50 banner
    // declares 6.4 and accepts 6.272 to 6.528: a 640 x 100 picture fits at 6.4, while 640 x 110
    // gives about 5.82 and is refused.
    double drawn = static_cast<double>(pixelsWide) / std::max<std::uint32_t>(pixelsHigh, 1);
    if (drawn < declared * 0.98 || drawn > declared * 1.02) {
        throw HouseAdsError(
            fmt::format("{}: picture is {} x {} pixels, not in the proportions "
                        "of {} x {}",
                        where, pixelsWide, pixelsHigh, c.width, c.height));
    }
    c.click = RequiredString(t, "click", where);
    if (!IsHttpsAddress(c.click)) throw HouseAdsError(where + ": click must be an https address");
    c.test = Flag(t, "test", where);
    // Duration falls back to 0 and so must be given, whereas the reward defaults to an amount of 1
    // and the type "reward".
    if (c.format == AdFormat::Rewarded) {
        c.duration = static_cast<int>(Integer(t, "duration", 0, where));
        c.rewardAmount = static_cast<int>(Integer(t, "reward_amount", 1, where));
        c.rewardType = t["reward_type"].value_or(std::string("reward"));
        if (c.duration < 1 || c.duration > 120 || c.rewardAmount < 0) {
            throw HouseAdsError(where +
                                ": duration must be 1 to 120 s and reward_amount not "
                                "negative");
        }
    } else if (t.contains("duration") || t.contains("reward_amount") || t.contains("reward_type")) {
        // Decided by the presence of the keys, not their values, so even duration = 0 on a banner
        // is refused.
        throw HouseAdsError(where + ": only rewarded creatives have a duration and a reward");
    }
    return c;
}

}  // namespace

// These names are the catalogue's spelling, the metrics labels and the keys of TestUnits, so
// changing one changes all three.
std::string_view AdFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::LargeBanner:
            return "large_banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    return "unknown";
}

std::optional<AdFormat> ParseAdFormat(std::string_view name) {
    // Compares against AdFormatName so the spellings live in one place. A new format has to be
    // added to this list too, or its name will not parse.
    for (AdFormat f :
         {AdFormat::Banner, AdFormat::LargeBanner, AdFormat::Interstitial, AdFormat::Rewarded}) {
        if (name == AdFormatName(f)) return f;
    }
    return std::nullopt;
}

std::pair<int, int> AdFormatMaxSize(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return {320, 50};
        case AdFormat::LargeBanner:
            return {300, 250};
        case AdFormat::Interstitial:
        // The two full-screen formats share the limit returned after the switch.
        case AdFormat::Rewarded:
            break;
    }
    return {720, 1280};
}

std::optional<AdEvent> ParseAdEvent(std::string_view name) {
    if (name == "impression") return AdEvent::Impression;
    if (name == "click") return AdEvent::Click;
    if (name == "completed") return AdEvent::Completed;
    return std::nullopt;
}

std::unique_ptr<HouseAds> HouseAds::Load(const std::string& folder) {
    return Parse(ReadFile(std::filesystem::path(folder) / "catalogue.toml"), folder);
}

// Reads the creatives before the units, because units refer to creatives by id and are checked
// against them.
std::unique_ptr<HouseAds> HouseAds::Parse(const std::string& catalogueText,
                                          const std::string& folder) {
    toml::table root;
    try {
        root = toml::parse(catalogueText);
    } catch (const toml::parse_error& e) {
        throw HouseAdsError(fmt::format("catalogue is not valid TOML: {} at line {}",
                                        e.description(), e.source().begin.line));
    }
    CheckKeys(root, {"creative", "unit"}, "the catalogue");
    auto ads = std::make_unique<HouseAds>();
    // Maps an id to its index in creatives_. Indexes stay valid while the vector grows, which
    // pointers to its elements would not.
    std::map<std::string, std::size_t> byId;
    for (const toml::node& node : Tables(root, "creative")) {
        AdCreative c = ReadCreative(*node.as_table(), folder);
        // Done before the push_back, while size() is still the index the new creative is about to
        // get.
        if (!byId.emplace(c.id, ads->creatives_.size()).second) {
            throw HouseAdsError("creative " + c.id + " is listed twice");
        }
        ads->creatives_.push_back(std::move(c));
    }
    std::set<std::string> unitIds;
    for (const toml::node& node : Tables(root, "unit")) {
        const toml::table& t = *node.as_table();
        CheckKeys(t, kUnitKeys, "unit");
        AdUnit unit;
        unit.id = RequiredString(t, "id", "unit");
        std::string where = "unit " + unit.id;
        if (!IsUnitId(unit.id)) {
            throw HouseAdsError(where +
                                ": id must be 1 to 100 printable characters, no "
                                "spaces or quotes");
        }
        if (!unitIds.insert(unit.id).second) throw HouseAdsError(where + " is listed twice");
        unit.format = Format(t, where);
        unit.test = Flag(t, "test", where);
        const toml::array* list = t["creatives"].as_array();
        // An empty list is refused here because Pick takes a remainder by the list's size.
        if (!list || list->empty()) throw HouseAdsError(where + " needs a list of creatives");
        for (const toml::node& item : *list) {
            auto id = item.value_exact<std::string>();
            // An entry that is not a string is treated like an id that was not found, so both give
            // the same message.
            auto found = id ? byId.find(*id) : byId.end();
            if (found == byId.end()) throw HouseAdsError(where + " names an unknown creative");
            const AdCreative& c = ads->creatives_[found->second];
            if (c.format != unit.format) {
                throw HouseAdsError(where + ": creative " + c.id + " is of another format");
            }
            // Test units show only the marked test creatives, and real units never do.
            if (c.test != unit.test) {
                throw HouseAdsError(
                    where + ": creative " + c.id +
                    (unit.test ? " is not a test creative" : " is a test creative"));
            }
            // An id repeated within one unit is kept, which gives that creative a larger share of
            // the rotation.
            unit.creatives.push_back(found->second);
        }
        ads->units_.push_back(std::move(unit));
    }
    // One counter per unit, at the unit's index and starting at zero. Allocated last, once the
    // number of units is final; atomics cannot be moved, so they could not sit inside the elements
    // of a growing vector.
    ads->turns_ = std::make_unique<std::atomic<std::uint64_t>[]>(ads->units_.size());
    return ads;
}

// The pointer goes into units_, so it lasts as long as this object, and Pick derives the unit's
// index from it.
const AdUnit* HouseAds::FindUnit(std::string_view id) const {
    for (const AdUnit& unit : units_) {
        if (unit.id == id) return &unit;
    }
    return nullptr;
}

// Returns null when the unit is unknown or is asked for in a format other than its own; neither
// case uses up a turn.
const AdCreative* HouseAds::Pick(std::string_view unitId, AdFormat format) {
    const AdUnit* unit = FindUnit(unitId);
    if (unit == nullptr || unit->format != format) return nullptr;
    auto index = static_cast<std::size_t>(unit - units_.data());
    // Each call gets its own turn number even when several threads ask at once. With three
    // creatives, turns 0, 1, 2, 3 show entries 0, 1, 2 and 0 again. Relaxed order is enough
    // because no other data depends on the counter.
    std::uint64_t turn = turns_[index].fetch_add(1, std::memory_order_relaxed);
    return &creatives_[unit->creatives[turn % unit->creatives.size()]];
}

void HouseAds::RecordRequest(std::string_view unitId, AdFormat format, bool filled) {
    // Ids outside the catalogue share one label, so made-up ids can neither add entries to counts_
    // without limit nor reach the metrics text unchecked.
    std::string unit = FindUnit(unitId) != nullptr ? std::string(unitId) : kUnknownUnit;
    std::lock_guard lock(mutex_);
    ++counts_[{unit, std::string(AdFormatName(format)), filled ? "fill" : "no_fill"}];
}

// Counts an event if it could have come from this catalogue: the unit exists, has this format and
// lists the creative. Otherwise it returns false and the counters stay as they are.
bool HouseAds::RecordEvent(std::string_view unitId, AdFormat format, std::string_view creativeId,
                           AdEvent event) {
    const AdUnit* unit = FindUnit(unitId);
    if (unit == nullptr || unit->format != format) return false;
    // A view can be completed in the rewarded format alone, so this combination is refused for the
    // others.
    if (event == AdEvent::Completed && format != AdFormat::Rewarded) return false;
    bool serves = false;
    for (std::size_t index : unit->creatives) serves = serves || creatives_[index].id == creativeId;
    if (!serves) return false;
    const char* what = event == AdEvent::Impression ? "impression"
                       : event == AdEvent::Click    ? "click"
                                                    : "completed";
    std::lock_guard lock(mutex_);
    ++counts_[{unit->id, std::string(AdFormatName(format)), what}];
    return true;
}

const AdCreative* HouseAds::Creative(std::string_view id) const {
    for (const AdCreative& c : creatives_) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::map<std::string, std::string> HouseAds::TestUnits() const {
    std::map<std::string, std::string> units;
    for (const AdUnit& unit : units_) {
        // emplace keeps the first entry, so when several test units share a format the one listed
        // earliest in the catalogue is returned.
        if (unit.test) units.emplace(std::string(AdFormatName(unit.format)), unit.id);
    }
    return units;
}

std::string HouseAds::RenderMetrics() const {
    std::string requests;
    std::string events;
    // Held while the counters are walked, so the output is one consistent state and recording
    // waits until it is done.
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : counts_) {
        const auto& [unit, format, what] = key;
        // Requests and events share one map and are told apart by the last part of the key. They
        // are gathered separately because Prometheus wants a metric's samples together under its
        // own HELP and TYPE lines. Three filled requests for a unit "home" give
        // quorlan_backend_ad_requests_total{unit="home",format="banner",result="fill"} 3.
        bool isRequest = what == "fill" || what == "no_fill";
        (isRequest ? requests : events) +=
            fmt::format("quorlan_backend_ad_{}_total{{unit=\"{}\",format=\"{}\",{}=\"{}\"}} {}\n",
                        isRequest ? "requests" : "events", unit, format,
                        isRequest ? "result" : "event", what, value);
    }
    std::string out;
    // The headings are written even when nothing has been counted, so both metrics are declared
    // from the start.
    out +=
        "# HELP quorlan_backend_ad_requests_total Advertisement requests by unit, format and "
        "result.\n";
    out += "# TYPE quorlan_backend_ad_requests_total counter\n";
    out += requests;
    out +=
        "# HELP quorlan_backend_ad_events_total Impressions, clicks and completed rewarded "
        "views by unit and format.\n";
    out += "# TYPE quorlan_backend_ad_events_total counter\n";
    out += events;
    return out;
}

}  // namespace quorlan::backend
