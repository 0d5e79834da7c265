/*
 * Fills text fields from the members of a JSON object in two passes: the first checks and collects
 * the values, the second writes them.
 */
#include "engine/http/JsonRecord.h"

#include <nlohmann/json.hpp>

namespace engine {

JsonMapResult MapJsonTextFields(
    std::string_view body, const std::vector<std::pair<std::string_view, std::string*>>& fields) {
    for (const auto& [member, text] : fields) text->clear();

    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return {false, "reply is not valid JSON"};
    if (!doc.is_object()) return {false, "reply is not a JSON object"};

    // Values wait here until each member has passed its check; a bad third member must not leave
    // the first two filled.
    std::vector<std::pair<std::string*, std::string>> found;
    for (const auto& [member, text] : fields) {
        auto it = doc.find(std::string(member));
        if (it == doc.end() || it->is_null()) continue;
        if (it->is_string()) {
            found.emplace_back(text, it->get<std::string>());
        } else if (it->is_number() || it->is_boolean()) {
            // Printed anew from the parsed value, so 2.50 in the body becomes "2.5".
            found.emplace_back(text, it->dump());
        } else {
            return {false, "member \"" + std::string(member) + "\" is not text or a number"};
        }
    }
    // Only a complete mapping is applied, so a failed one leaves every field empty.
    for (auto& [text, value] : found) *text = std::move(value);
    return {true, {}};
}

}  // namespace engine
