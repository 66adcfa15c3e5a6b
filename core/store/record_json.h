#pragma once
// How records print as JSON.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "store/record_types.h"

namespace zunta::store {

// JSON form: keys are the field names, absent optionals left out, dates ISO-8601 UTC whole seconds with "Z".
nlohmann::json toJson(const Project& record);
nlohmann::json toJson(const Session& record);
nlohmann::json toJson(const SessionEvent& record);
nlohmann::json toJson(const UsageRecord& record);
nlohmann::json toJson(const PullRequestRecord& record);
nlohmann::json toJson(const TeamRecord& record);
nlohmann::json toJson(const TeamEdgeRecord& record);

// How commands print records (ls --json, team ls --json): pretty-printed, keys ascending, invalid UTF-8
// replaced, and every "/" inside strings written as "\/".
std::string printedJson(const nlohmann::json& value);

}  // namespace zunta::store
