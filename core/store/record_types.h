#pragma once
// The names of the persistent records (plain values, one per table row, every field one column of the
// same name; each in the header of its concern) and what they share.
#include <chrono>
#include <string>
#include <string_view>

namespace zunta::store {

using TimePoint = std::chrono::system_clock::time_point;

// First 8 characters of an id (the whole id when shorter): the form ids are shown in.
std::string shortId(std::string_view id);

struct Project;
struct NewSession;
struct Session;
struct SessionListing;
struct LiveSession;
struct SessionCreation;
struct SessionEvent;
struct UsageRecord;
struct PullRequestRecord;
struct TeamRecord;
struct TeamEdgeRecord;

}  // namespace zunta::store
