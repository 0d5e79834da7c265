#pragma once

// Maps a JSON reply object onto a record whose fields are all text, member by exact name:
//
//   struct ServerResponseDictionary { std::string status; };
//   ServerResponseDictionary reply;
//   auto result = engine::MapJsonRecord(body, reply, {{"status",
//   &ServerResponseDictionary::status}});
//
// Every named field is first cleared, so a member that is absent (or null) leaves it empty.
// Texts are taken as they stand, numbers and true/false as their JSON spelling ("42",
// "-1", "2.5", "true"); members the record does not name are ignored. A body that is not a
// JSON object, or a named member that is an object or an array, fails with a clear error.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct JsonMapResult {
    bool ok = false;
    std::string error;  // why the mapping failed; empty when ok
    explicit operator bool() const { return ok; }
};

// The untyped form: pairs of member name and the text it fills.
JsonMapResult MapJsonTextFields(
    std::string_view body, const std::vector<std::pair<std::string_view, std::string*>>& fields);

template <typename Record>
struct JsonTextField {
    std::string_view member;
    std::string Record::*field;
};

template <typename Record>
JsonMapResult MapJsonRecord(std::string_view body, Record& record,
                            std::initializer_list<JsonTextField<Record>> fields) {
    std::vector<std::pair<std::string_view, std::string*>> targets;
    targets.reserve(fields.size());
    for (const auto& f : fields) targets.emplace_back(f.member, &(record.*(f.field)));
    return MapJsonTextFields(body, targets);
}

}  // namespace engine
