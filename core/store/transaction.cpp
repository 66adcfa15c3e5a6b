/*
 * Carries out a transaction's reads and writes over its connection, decoding rows into records and
 * encoding records into INSERT and UPDATE statements. Records that pass through fetch, insert or
 * save leave a key of table and id in fetchedKeys_, and update refuses a record whose key is not
 * there. A write transaction therefore reads or inserts a row before updating it, because an
 * update writes the whole record. Rows seen through each or the raw queries leave no key, and
 * save, the deletions and execute do not ask for one.
 */
#include "store/transaction.h"

#include <fmt/format.h>

#include <stdexcept>

#include "store/connection.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/record_rows.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store/usage_records.h"

namespace zunta::store {

namespace {

// Lets the generic reads pick a decoder by record type. This primary template has no body, so a
// type needs its own specialization below before it can be read.
template <class Record>
Record decode(RowDecoder& row);
template <>
Project decode(RowDecoder& row) {
  return decodeProject(row);
}
template <>
Session decode(RowDecoder& row) {
  return decodeSession(row);
}
template <>
SessionListing decode(RowDecoder& row) {
  return decodeSessionListing(row);
}
template <>
LiveSession decode(RowDecoder& row) {
  return decodeLiveSession(row);
}
template <>
SessionEvent decode(RowDecoder& row) {
  return decodeEvent(row);
}
template <>
UsageRecord decode(RowDecoder& row) {
  return decodeUsage(row);
}
template <>
PullRequestRecord decode(RowDecoder& row) {
  return decodePullRequest(row);
}
template <>
TeamRecord decode(RowDecoder& row) {
  return decodeTeam(row);
}
template <>
TeamEdgeRecord decode(RowDecoder& row) {
  return decodeTeamEdge(row);
}

std::string keyText(const std::string& id) {
  return id;
}
// Event and usage ids are numbers the database gives; a record that has none yet yields the empty
// text.
std::string keyText(const std::optional<int64_t>& id) {
  return id ? std::to_string(*id) : std::string();
}

// The separator keeps table and id apart: without it, "team" with "Edge1" and "teamEdge" with "1"
// would both give "teamEdge1".
std::string fetchedKey(std::string_view table, std::string_view key) {
  return fmt::format("{}\x1f{}", table, key);
}

// A quote inside the name is not doubled, so this is for the code's own table and column names.
std::string quoted(std::string_view name) {
  return fmt::format("\"{}\"", name);
}

}  // namespace

template <class Record>
std::vector<Record> ReadTransaction::fetch(std::string_view sql, const SqlParams& params,
                                           size_t expectedRows) {
  Statement statement = connection_.prepare(sql, params);
  // The decoder works on the statement's handle, so the statement must outlive it, and a row has
  // to be decoded before the next step.
  RowDecoder row(statement.handle(), Record::databaseTableName);
  std::vector<Record> records;
  // expectedRows only reserves room; a wrong count changes the cost, not the result.
  records.reserve(expectedRows);
  while (statement.step()) {
    row.startRow();
    records.push_back(decode<Record>(row));
    row.finishRow();
    // fetchedKeys_ may be null here, and then nothing is remembered. The write methods dereference
    // it untested, so a WriteTransaction must have it set.
    if (fetchedKeys_) fetchedKeys_->insert(fetchedKey(Record::databaseTableName, keyText(records.back().id)));
  }
  return records;
}

// Hands over one record at a time instead of collecting them, so memory does not grow with the
// number of rows. No key is kept: a row seen only here cannot be passed to update.
template <class Record>
void ReadTransaction::each(std::string_view sql, const SqlParams& params,
                           const std::function<void(const Record&)>& visit) {
  Statement statement = connection_.prepare(sql, params);
  RowDecoder row(statement.handle(), Record::databaseTableName);
  while (statement.step()) {
    row.startRow();
    const Record record = decode<Record>(row);
    row.finishRow();
    // A SessionListing holds views of the database's own text, so the visitor must copy whatever
    // it keeps beyond this call.
    visit(record);
  }
}

// The template bodies stand in this file while store_reads.cpp calls them too, so each type used
// there has to be instantiated here or the program will not link.
template void ReadTransaction::each<SessionListing>(std::string_view, const SqlParams&,
                                                    const std::function<void(const SessionListing&)>&);

// SessionListing is absent from these: gathered in a vector, its views would outlive the rows they
// point into.
template std::vector<Project> ReadTransaction::fetch<Project>(std::string_view, const SqlParams&, size_t);
template std::vector<Session> ReadTransaction::fetch<Session>(std::string_view, const SqlParams&, size_t);
template std::vector<LiveSession> ReadTransaction::fetch<LiveSession>(std::string_view, const SqlParams&,
                                                                      size_t);
template std::vector<SessionEvent> ReadTransaction::fetch<SessionEvent>(std::string_view, const SqlParams&,
                                                                        size_t);
template std::vector<UsageRecord> ReadTransaction::fetch<UsageRecord>(std::string_view, const SqlParams&,
                                                                      size_t);
template std::vector<PullRequestRecord> ReadTransaction::fetch<PullRequestRecord>(std::string_view,
                                                                                  const SqlParams&, size_t);
template std::vector<TeamRecord> ReadTransaction::fetch<TeamRecord>(std::string_view, const SqlParams&,
                                                                    size_t);
template std::vector<TeamEdgeRecord> ReadTransaction::fetch<TeamEdgeRecord>(std::string_view,
                                                                            const SqlParams&, size_t);

// modifyProject passes the record found here straight to update, so this lookup must leave its key
// in fetchedKeys_; the same holds for session and modifySession.
std::optional<Project> ReadTransaction::project(std::string_view id) {
  return fetchOne<Project>("SELECT * FROM \"project\" WHERE \"id\" = ?", {id});
}
std::optional<Session> ReadTransaction::session(std::string_view id) {
  return fetchOne<Session>("SELECT * FROM \"session\" WHERE \"id\" = ?", {id});
}
std::optional<SessionEvent> ReadTransaction::event(int64_t id) {
  return fetchOne<SessionEvent>("SELECT * FROM \"event\" WHERE \"id\" = ?", {id});
}
std::optional<UsageRecord> ReadTransaction::usage(int64_t id) {
  return fetchOne<UsageRecord>("SELECT * FROM \"usage\" WHERE \"id\" = ?", {id});
}
std::optional<PullRequestRecord> ReadTransaction::pullRequest(std::string_view id) {
  return fetchOne<PullRequestRecord>("SELECT * FROM \"pullRequest\" WHERE \"id\" = ?", {id});
}
std::optional<TeamRecord> ReadTransaction::team(std::string_view id) {
  return fetchOne<TeamRecord>("SELECT * FROM \"team\" WHERE \"id\" = ?", {id});
}
std::optional<TeamEdgeRecord> ReadTransaction::teamEdge(std::string_view id) {
  return fetchOne<TeamEdgeRecord>("SELECT * FROM \"teamEdge\" WHERE \"id\" = ?", {id});
}

std::vector<Row> ReadTransaction::query(std::string_view sql, const SqlParams& params) {
  return connection_.query(sql, params);
}

// The whole result is read before its first row is taken, so a query that can match many rows
// should limit itself.
std::optional<Row> ReadTransaction::queryOne(std::string_view sql, const SqlParams& params) {
  auto rows = connection_.query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

namespace {

// Names, marks and values grow together in column order: columns "id" and "name" give ("id",
// "name") VALUES (?, ?).
template <class Record>
void insertRow(Connection& connection, const Record& record, bool skipAbsentId) {
  RowColumns columns = encodeRow(record);
  // Relies on encodeRow putting the id first. A NULL id is left out so that SQLite assigns one.
  if (skipAbsentId && columns.front().second.isNull()) columns.erase(columns.begin());
  std::string names, marks;
  SqlParams values;
  for (auto& [name, value] : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoted(name);
    marks += "?";
    values.push_back(std::move(value));
  }
  auto sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted(Record::databaseTableName), names, marks);
  connection.prepare(sql, values).run();
}

// Whether a row was there to update.
template <class Record>
bool updateRow(Connection& connection, const Record& record) {
  RowColumns columns = encodeRow(record);
  std::string assignments;
  SqlParams values;
  // Starts at 1 because the id is the condition, not an assignment. Columns id, name and goal give
  // SET "name" = ?, "goal" = ? and the values name, goal, id.
  for (size_t i = 1; i < columns.size(); ++i) {
    if (!assignments.empty()) assignments += ", ";
    assignments += quoted(columns[i].first) + " = ?";
    values.push_back(std::move(columns[i].second));
  }
  values.push_back(std::move(columns.front().second));
  auto sql = fmt::format("UPDATE {} SET {} WHERE \"id\" = ?", quoted(Record::databaseTableName), assignments);
  connection.prepare(sql, values).run();
  // SQLite counts a matched row even when its new values equal the old, so zero means that no row
  // has this id.
  return connection.changes() > 0;
}

// A row can be gone although its key is known, for instance after a deletion in this same
// transaction, since deleting does not remove the key. That case ends here in RecordNotFound.
template <class Record>
void updateExisting(Connection& connection, const Record& record) {
  if (!updateRow(connection, record)) {
    throw RecordNotFound(
        fmt::format("no row of {} with id {}", Record::databaseTableName, keyText(record.id)));
  }
}

// A missing row is reported as false, not as an error. Rows removed by a foreign key cascade are
// not in SQLite's count.
bool deleteRow(Connection& connection, std::string_view table, const SqlValue& id) {
  connection.prepare(fmt::format("DELETE FROM {} WHERE \"id\" = ?", quoted(table)), {id}).run();
  return connection.changes() > 0;
}

}  // namespace

// Guards against writing back a record read before this transaction, which could undo changes made
// since. It is a logic_error because the caller's order of calls is at fault, not the database.
void WriteTransaction::requireFetched(std::string_view table, std::string_view key) const {
  if (!fetchedKeys_->contains(fetchedKey(table, key))) {
    throw std::logic_error(fmt::format(
        "update of {} {} that was not read in this write transaction; read it with tx first", table, key));
  }
}

namespace {

// Inserts the row and remembers it as known to this transaction; event and usage rows get their new id.
template <class Record>
void insertKnown(Connection& connection, std::set<std::string>& known, Record& record) {
  // decltype gives the member's declared type even where Record is deduced as const, so one
  // template serves both kinds of insert overload.
  constexpr bool databaseGivesId = std::is_same_v<decltype(record.id), std::optional<int64_t>>;
  insertRow(connection, record, databaseGivesId);
  // Read before any other insert on this connection can replace it. The assignment is compiled
  // only for event and usage records, which is why their overloads take a non-const reference.
  if constexpr (databaseGivesId) record.id = connection.lastInsertRowId();
  // Comes after the id is set, so the key carries the real id and the record can be updated
  // without reading it again.
  known.insert(fetchedKey(Record::databaseTableName, keyText(record.id)));
}

}  // namespace

void WriteTransaction::insert(const Project& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(const Session& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(SessionEvent& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(UsageRecord& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(const PullRequestRecord& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(const TeamRecord& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}
void WriteTransaction::insert(const TeamEdgeRecord& record) {
  insertKnown(connection_, *fetchedKeys_, record);
}

void WriteTransaction::update(const Project& record) {
  updateFetched(record);
}
void WriteTransaction::update(const Session& record) {
  updateFetched(record);
}
void WriteTransaction::update(const SessionEvent& record) {
  updateFetched(record);
}
void WriteTransaction::update(const UsageRecord& record) {
  updateFetched(record);
}
void WriteTransaction::update(const PullRequestRecord& record) {
  updateFetched(record);
}
void WriteTransaction::update(const TeamRecord& record) {
  updateFetched(record);
}
void WriteTransaction::update(const TeamEdgeRecord& record) {
  updateFetched(record);
}

// The key is checked before any SQL runs, so a refused update changes nothing.
template <class Record>
void WriteTransaction::updateFetched(const Record& record) {
  requireFetched(Record::databaseTableName, keyText(record.id));
  updateExisting(connection_, record);
}

namespace {

// Returns the record as written, or nothing, without calling fn, when there was no row. fn must
// leave the id alone: update looks up the key and the row by the id it finds afterwards.
template <class Record>
std::optional<Record> modified(WriteTransaction& tx, std::optional<Record> record,
                               const std::function<void(Record&)>& fn) {
  if (!record) return std::nullopt;
  fn(*record);
  tx.update(*record);
  return record;
}

}  // namespace

std::optional<Project> WriteTransaction::modifyProject(std::string_view id,
                                                       const std::function<void(Project&)>& fn) {
  return modified(*this, project(id), fn);
}
std::optional<Session> WriteTransaction::modifySession(std::string_view id,
                                                       const std::function<void(Session&)>& fn) {
  return modified(*this, session(id), fn);
}

// Updates first and inserts only when no row had the id, so it serves new and existing pull
// requests alike and needs no earlier read.
void WriteTransaction::save(const PullRequestRecord& record) {
  // A save writes the whole record, as the caller has it, under the write lock.
  if (!updateRow(connection_, record)) insertRow(connection_, record, false);
  // From here on, update accepts this record in the same transaction.
  fetchedKeys_->insert(fetchedKey(PullRequestRecord::databaseTableName, record.id));
}

bool WriteTransaction::deleteProject(std::string_view id) {
  return deleteRow(connection_, "project", id);
}
bool WriteTransaction::deleteSession(std::string_view id) {
  return deleteRow(connection_, "session", id);
}
bool WriteTransaction::deleteTeam(std::string_view id) {
  return deleteRow(connection_, "team", id);
}
bool WriteTransaction::deleteTeamEdge(std::string_view id) {
  return deleteRow(connection_, "teamEdge", id);
}

// Runs the caller's SQL as it stands, without recording or checking keys. The count means
// something only after an INSERT, UPDATE or DELETE; SQLite leaves it unchanged for other
// statements.
int64_t WriteTransaction::execute(std::string_view sql, const SqlParams& params) {
  connection_.prepare(sql, params).run();
  return connection_.changes();
}

// Belongs to the connection, not to a table: it tells of the latest successful insert, whichever
// table that went to.
int64_t WriteTransaction::lastInsertRowId() {
  return connection_.lastInsertRowId();
}

}  // namespace zunta::store
