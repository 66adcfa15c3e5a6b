/*
 * Converts between SQLite rows and the store's record structs. RowDecoder reads the statement's
 * current row column by column, by name, and throws DatabaseError for a value the field cannot
 * take; the decode functions call one reader per field. Required readers reject a missing column
 * and NULL alike, while optional ones return nullopt for both. Column positions are kept in the
 * order of the calls, so each reader has to use up exactly one slot. The encodeRow overloads go
 * the other way, pairing column names with values, and both directions must use the names the
 * migrations create.
 */
#include "store/record_rows.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store/usage_records.h"

namespace zunta::store {

// Matches the name exactly, case included, and takes the leftmost column when a join yields the
// same name twice. A miss is stored as -1 so that later entries keep their place: asking for id,
// path, name in a result of id and name leaves 0, -1, 1 in order_.
int RowDecoder::learn(const char* column) {
  int found = -1;
  int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(sqlite3_column_name(stmt_, i), column) == 0) {
      found = i;
      break;
    }
  }
  order_.push_back(found);
  ++cursor_;
  return found;
}

// Hands back the storage type along with the position. The type is taken before any text access,
// because SQLite leaves it undefined once sqlite3_column_text has converted the value.
int RowDecoder::required(const char* column, int& type) {
  int i = index(column);
  if (i < 0) fail(column, "missing");
  type = sqlite3_column_type(stmt_, i);
  if (type == SQLITE_NULL) fail(column, "NULL");
  return i;
}

// Throws in every case, so callers can end with it and return nothing after it. With table_
// "project", a NULL path reads "could not decode project.path: NULL".
void RowDecoder::fail(const char* column, std::string_view why) const {
  throw DatabaseError(fmt::format("could not decode {}.{}: {}", table_, column, why), SQLITE_MISMATCH);
}

// The view points into memory SQLite owns and ends when the statement steps, resets or is
// finalized; use text() to keep the value. Numbers are converted, so a stored 5 reads as "5".
std::string_view RowDecoder::textView(const char* column) {
  int i = index(column);
  if (i < 0) fail(column, "missing");
  // Fetched before the byte count, so that the count describes the UTF-8 form. Using the count
  // instead of a terminator keeps zero bytes inside the value.
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!text) fail(column, "NULL");
  return std::string_view(text, sqlite3_column_bytes(stmt_, i));
}

// A column the query did not select counts as absent, so narrower queries still decode. A
// misspelled column name gives nullopt as well, not an error.
std::optional<std::string_view> RowDecoder::optionalTextView(const char* column) {
  int i = index(column);
  if (i < 0) return std::nullopt;
  // NULL comes back as a null pointer; no separate type check needed.
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!text) return std::nullopt;
  return std::string_view(text, sqlite3_column_bytes(stmt_, i));
}

// Copies the bytes, so the result outlives the current row.
std::string RowDecoder::text(const char* column) {
  return std::string(textView(column));
}

std::optional<std::string> RowDecoder::optionalText(const char* column) {
  if (auto text = optionalTextView(column)) return std::string(*text);
  return std::nullopt;
}

int64_t RowDecoder::integer(const char* column) {
  int type;
  int i = required(column, type);
  switch (type) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, i);
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(stmt_, i);
      // A REAL passes only when it is whole: 3.0 becomes 3, while 3.5 falls through to the error.
      // Text is refused even when it holds digits.
      if (std::trunc(value) == value) return static_cast<int64_t>(value);
      break;
    }
    default:
      break;
  }
  fail(column, "not an integer");
}

std::optional<int64_t> RowDecoder::optionalInteger(const char* column) {
  int i = index(column);
  if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  // integer() looks the column up again, so the slot just used is given back first; otherwise
  // every later column would be read one place off. While learning, the entry goes too, because
  // the second lookup appends it again.
  --cursor_;
  if (learning_) order_.pop_back();
  return integer(column);
}

// Takes integers as well, so a stored 4 reads as 4.0, but refuses numeric text instead of letting
// SQLite convert it.
double RowDecoder::real(const char* column) {
  int type;
  int i = required(column, type);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) fail(column, "not a number");
  return sqlite3_column_double(stmt_, i);
}

// Reads through the position it already has instead of calling real(), so unlike optionalInteger
// it has no slot to give back.
std::optional<double> RowDecoder::optionalReal(const char* column) {
  int i = index(column);
  if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  int type = sqlite3_column_type(stmt_, i);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) fail(column, "not a number");
  return sqlite3_column_double(stmt_, i);
}

// Any nonzero number is true. NULL, a missing column and text such as "true" throw, with the
// messages of real().
bool RowDecoder::boolean(const char* column) {
  return real(column) != 0;
}

// Accepts three storage forms: an integer is whole seconds from the TimePoint epoch, so 90 is a
// minute and a half after it; a REAL goes through dateFromSeconds; anything else is parsed as date
// text.
TimePoint RowDecoder::date(const char* column) {
  int type;
  int i = required(column, type);
  if (type == SQLITE_INTEGER) return TimePoint(std::chrono::seconds(sqlite3_column_int64(stmt_, i)));
  if (type == SQLITE_FLOAT) return dateFromSeconds(sqlite3_column_double(stmt_, i));
  std::string_view value(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                         sqlite3_column_bytes(stmt_, i));
  if (auto point = parseDatabaseDate(value)) return *point;
  // The rejected text goes into the message, so the offending row can be found from the error.
  fail(column, fmt::format("not a date: \"{}\"", value));
}

std::optional<TimePoint> RowDecoder::optionalDate(const char* column) {
  int i = index(column);
  if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  // Gives the slot back as optionalInteger does, since date() performs its own lookup.
  --cursor_;
  if (learning_) order_.pop_back();
  return date(column);
}

// A view is enough here: it is parsed, or formatted into the error, before the row is touched
// again.
SessionStatus RowDecoder::status(const char* column) {
  const std::string_view raw = textView(column);
  if (auto value = sessionStatusFromRaw(raw)) return *value;
  fail(column, fmt::format("unknown status \"{}\"", raw));
}

// NULL and an unknown status are different outcomes: NULL gives nullopt, while text that
// sessionStatusFromRaw does not recognise throws, so bad data is not mistaken for no status.
std::optional<SessionStatus> RowDecoder::optionalStatus(const char* column) {
  auto raw = optionalText(column);
  if (!raw) return std::nullopt;
  if (auto value = sessionStatusFromRaw(*raw)) return value;
  fail(column, fmt::format("unknown status \"{}\"", *raw));
}

// An edge must have a kind that teamEdgeKindFromRaw recognises; one new unknown value in the table
// makes decoding that row throw.
TeamEdgeKind RowDecoder::edgeKind(const char* column) {
  std::string raw = text(column);
  if (auto value = teamEdgeKindFromRaw(raw)) return *value;
  fail(column, fmt::format("unknown edge kind \"{}\"", raw));
}

// nullopt stands for a NULL or unselected direction; unrecognised text throws, as in
// optionalStatus.
std::optional<TeamEdgeDirection> RowDecoder::optionalDirection(const char* column) {
  auto raw = optionalText(column);
  if (!raw) return std::nullopt;
  if (auto value = teamEdgeDirectionFromRaw(*raw)) return value;
  fail(column, fmt::format("unknown edge direction \"{}\"", *raw));
}

// Required and optional reads follow the NOT NULL columns of the table. Each read is its own
// statement because the calls must happen in a fixed order; reading a column only under some
// condition would shift the slots of those after it.
Project decodeProject(RowDecoder& row) {
  Project r;
  r.id = row.text("id");
  r.name = row.text("name");
  r.path = row.text("path");
  r.defaultAgent = row.optionalText("defaultAgent");
  r.defaultProvider = row.optionalText("defaultProvider");
  r.baseBranch = row.optionalText("baseBranch");
  r.setupScript = row.optionalText("setupScript");
  r.worktreeRoot = row.optionalText("worktreeRoot");
  r.quovId = row.optionalText("quovId");
  r.createdAt = row.date("createdAt");
  r.lastUsedAt = row.optionalDate("lastUsedAt");
  return r;
}

// tmuxSocketBoot and deletingPid are columns of the table that are not read here, nor written by
// encodeRow, so a Session does not carry them. The flags added by later migrations are required: a
// query that leaves out pinned, hidden, customName or isOrchestrator fails as "missing".
Session decodeSession(RowDecoder& row) {
  Session r;
  r.id = row.text("id");
  r.projectId = row.text("projectId");
  r.name = row.text("name");
  r.prompt = row.optionalText("prompt");
  r.agent = row.text("agent");
  r.provider = row.optionalText("provider");
  r.model = row.optionalText("model");
  r.worktreePath = row.text("worktreePath");
  r.branch = row.optionalText("branch");
  r.baseBranch = row.optionalText("baseBranch");
  r.usesWorktree = row.boolean("usesWorktree");
  r.tmuxName = row.text("tmuxName");
  r.tmuxServer = row.text("tmuxServer");
  r.tmuxSocket = row.optionalText("tmuxSocket");
  r.nativeId = row.optionalText("nativeId");
  r.status = row.status("status");
  r.statusDetail = row.optionalText("statusDetail");
  r.exitCode = row.optionalInteger("exitCode");
  r.dependsOn = row.optionalText("dependsOn");
  r.quovId = row.optionalText("quovId");
  r.createdAt = row.date("createdAt");
  r.updatedAt = row.date("updatedAt");
  r.statusChangedAt = row.date("statusChangedAt");
  r.finishedAt = row.optionalDate("finishedAt");
  r.seenAt = row.optionalDate("seenAt");
  r.pinned = row.boolean("pinned");
  r.hidden = row.boolean("hidden");
  r.customName = row.boolean("customName");
  r.compressor = row.optionalText("compressor");
  r.teamId = row.optionalText("teamId");
  r.roleId = row.optionalText("roleId");
  r.roleTitle = row.optionalText("roleTitle");
  r.responsibilities = row.optionalText("responsibilities");
  r.isOrchestrator = row.boolean("isOrchestrator");
  r.worktreeSourceId = row.optionalText("worktreeSourceId");
  r.canvasX = row.optionalReal("canvasX");
  r.canvasY = row.optionalReal("canvasY");
  r.canvasWidth = row.optionalReal("canvasWidth");
  r.canvasHeight = row.optionalReal("canvasHeight");
  return r;
}

// Needs only seven columns, so a query for it can skip long ones such as prompt. This is the
// decoder that reads tmuxSocketBoot.
LiveSession decodeLiveSession(RowDecoder& row) {
  LiveSession r;
  r.id = row.text("id");
  r.status = row.status("status");
  r.statusChangedAt = row.date("statusChangedAt");
  r.tmuxServer = row.text("tmuxServer");
  r.tmuxName = row.text("tmuxName");
  r.tmuxSocket = row.optionalText("tmuxSocket");
  r.tmuxSocketBoot = row.optionalText("tmuxSocketBoot");
  return r;
}

// Uses the view readers, which avoid the copy text() makes. A view taken from here must not be
// used after the statement moves to the next row.
SessionListing decodeSessionListing(RowDecoder& row) {
  SessionListing r;
  r.id = row.textView("id");
  r.projectId = row.textView("projectId");
  r.name = row.textView("name");
  r.agent = row.textView("agent");
  r.provider = row.optionalTextView("provider");
  r.status = row.status("status");
  r.statusDetail = row.optionalTextView("statusDetail");
  r.createdAt = row.date("createdAt");
  r.statusChangedAt = row.date("statusChangedAt");
  return r;
}

// status may be NULL for an event, but when present it has to be a known session status, or the
// whole event fails to decode.
SessionEvent decodeEvent(RowDecoder& row) {
  SessionEvent r;
  r.id = row.integer("id");
  r.sessionId = row.text("sessionId");
  r.kind = row.text("kind");
  r.status = row.optionalStatus("status");
  r.detail = row.optionalText("detail");
  r.at = row.date("at");
  return r;
}

// sessionId is optional because deleting a session sets it to NULL and keeps the usage row. The
// token counts and the cost are required, which the column defaults of 0 satisfy.
UsageRecord decodeUsage(RowDecoder& row) {
  UsageRecord r;
  r.id = row.integer("id");
  r.sessionId = row.optionalText("sessionId");
  r.agent = row.optionalText("agent");
  r.provider = row.optionalText("provider");
  r.model = row.optionalText("model");
  r.inputTokens = row.integer("inputTokens");
  r.outputTokens = row.integer("outputTokens");
  r.cacheRead = row.integer("cacheRead");
  r.cacheWrite = row.integer("cacheWrite");
  r.costUsd = row.real("costUsd");
  r.at = row.date("at");
  r.sourceKey = row.optionalText("sourceKey");
  return r;
}

// Only id is required; a row with every other column NULL still decodes.
PullRequestRecord decodePullRequest(RowDecoder& row) {
  PullRequestRecord r;
  r.id = row.text("id");
  r.sessionId = row.optionalText("sessionId");
  r.host = row.optionalText("host");
  r.repoOwner = row.optionalText("repoOwner");
  r.repoName = row.optionalText("repoName");
  r.number = row.optionalInteger("number");
  r.headBranch = row.optionalText("headBranch");
  r.state = row.optionalText("state");
  r.createdAt = row.optionalDate("createdAt");
  r.mergedAt = row.optionalDate("mergedAt");
  return r;
}

// goal and templateId are the nullable columns of a team; the rest throw when NULL.
TeamRecord decodeTeam(RowDecoder& row) {
  TeamRecord r;
  r.id = row.text("id");
  r.projectId = row.text("projectId");
  r.name = row.text("name");
  r.goal = row.optionalText("goal");
  r.templateId = row.optionalText("templateId");
  r.createdAt = row.date("createdAt");
  r.updatedAt = row.date("updatedAt");
  return r;
}

// kind and lastDirection are checked against their known values, so one unknown text in either
// fails the whole edge. An edge without recorded activity has NULL direction and time but still a
// count.
TeamEdgeRecord decodeTeamEdge(RowDecoder& row) {
  TeamEdgeRecord r;
  r.id = row.text("id");
  r.teamId = row.text("teamId");
  r.fromSessionId = row.text("fromSessionId");
  r.toSessionId = row.text("toSessionId");
  r.kind = row.edgeKind("kind");
  r.label = row.optionalText("label");
  r.lastDirection = row.optionalDirection("lastDirection");
  r.lastActivityAt = row.optionalDate("lastActivityAt");
  r.interactionCount = row.integer("interactionCount");
  r.createdAt = row.date("createdAt");
  return r;
}

// Names the same columns as decodeProject. A field added to the decoder alone would be read but
// never written back, so the two change together.
RowColumns encodeRow(const Project& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"path", r.path},
          {"defaultAgent", r.defaultAgent},
          {"defaultProvider", r.defaultProvider},
          {"baseBranch", r.baseBranch},
          {"setupScript", r.setupScript},
          {"worktreeRoot", r.worktreeRoot},
          {"quovId", r.quovId},
          {"createdAt", r.createdAt},
          {"lastUsedAt", r.lastUsedAt}};
}

// Covers the same columns as decodeSession and must stay in step with it. A name with no matching
// column in the table would make the SQL built from it fail.
RowColumns encodeRow(const Session& r) {
  return {{"id", r.id},
          {"projectId", r.projectId},
          {"name", r.name},
          {"prompt", r.prompt},
          {"agent", r.agent},
          {"provider", r.provider},
          {"model", r.model},
          {"worktreePath", r.worktreePath},
          {"branch", r.branch},
          {"baseBranch", r.baseBranch},
          {"usesWorktree", r.usesWorktree},
          {"tmuxName", r.tmuxName},
          {"tmuxServer", r.tmuxServer},
          {"tmuxSocket", r.tmuxSocket},
          {"nativeId", r.nativeId},
          {"status", r.status},
          {"statusDetail", r.statusDetail},
          {"exitCode", r.exitCode},
          {"dependsOn", r.dependsOn},
          {"quovId", r.quovId},
          {"createdAt", r.createdAt},
          {"updatedAt", r.updatedAt},
          {"statusChangedAt", r.statusChangedAt},
          {"finishedAt", r.finishedAt},
          {"seenAt", r.seenAt},
          {"pinned", r.pinned},
          {"hidden", r.hidden},
          {"customName", r.customName},
          {"compressor", r.compressor},
          {"teamId", r.teamId},
          {"roleId", r.roleId},
          {"roleTitle", r.roleTitle},
          {"responsibilities", r.responsibilities},
          {"isOrchestrator", r.isOrchestrator},
          {"worktreeSourceId", r.worktreeSourceId},
          {"canvasX", r.canvasX},
          {"canvasY", r.canvasY},
          {"canvasWidth", r.canvasWidth},
          {"canvasHeight", r.canvasHeight}};
}

// id is included although the table can assign it, so the value held by the record goes along with
// the rest.
RowColumns encodeRow(const SessionEvent& r) {
  return {{"id", r.id},         {"sessionId", r.sessionId}, {"kind", r.kind},
          {"status", r.status}, {"detail", r.detail},       {"at", r.at}};
}

// sourceKey is UNIQUE in the table, so two records with the same non-NULL key cannot both be
// stored; SQLite does allow many NULLs.
RowColumns encodeRow(const UsageRecord& r) {
  return {{"id", r.id},
          {"sessionId", r.sessionId},
          {"agent", r.agent},
          {"provider", r.provider},
          {"model", r.model},
          {"inputTokens", r.inputTokens},
          {"outputTokens", r.outputTokens},
          {"cacheRead", r.cacheRead},
          {"cacheWrite", r.cacheWrite},
          {"costUsd", r.costUsd},
          {"at", r.at},
          {"sourceKey", r.sourceKey}};
}

// sessionId and id are separate keys here: the row is identified by its own text id, and the
// session is only a nullable reference.
RowColumns encodeRow(const PullRequestRecord& r) {
  return {{"id", r.id},
          {"sessionId", r.sessionId},
          {"host", r.host},
          {"repoOwner", r.repoOwner},
          {"repoName", r.repoName},
          {"number", r.number},
          {"headBranch", r.headBranch},
          {"state", r.state},
          {"createdAt", r.createdAt},
          {"mergedAt", r.mergedAt}};
}

// projectId must name an existing project when enforcement is on, so the project row has to be
// written before its teams.
RowColumns encodeRow(const TeamRecord& r) {
  return {{"id", r.id},
          {"projectId", r.projectId},
          {"name", r.name},
          {"goal", r.goal},
          {"templateId", r.templateId},
          {"createdAt", r.createdAt},
          {"updatedAt", r.updatedAt}};
}

// The team and both sessions must already be stored when foreign keys are enforced, so edges are
// written last. interactionCount is written as the record's absolute value, not as an increment.
RowColumns encodeRow(const TeamEdgeRecord& r) {
  return {{"id", r.id},
          {"teamId", r.teamId},
          {"fromSessionId", r.fromSessionId},
          {"toSessionId", r.toSessionId},
          {"kind", r.kind},
          {"label", r.label},
          {"lastDirection", r.lastDirection},
          {"lastActivityAt", r.lastActivityAt},
          {"interactionCount", r.interactionCount},
          {"createdAt", r.createdAt}};
}

}  // namespace zunta::store
