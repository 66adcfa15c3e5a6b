#pragma once

// Values bound to SQL parameters and read back from result rows. Dates become the database date text,
// booleans 1/0, enumerations their stored text, absent optionals NULL.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::store {

// An error of the database layer: SQLite's own (code = its extended result code) or a row that does
// not decode into its record (code = SQLITE_MISMATCH, the message names the column).
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // UNIQUE, NOT NULL, foreign key, primary key...
  bool isConstraintViolation() const { return (code_ & 0xff) == 19; }

 private:
  int code_;
};

// An update of a row that no longer exists.
class RecordNotFound : public DatabaseError {
 public:
  explicit RecordNotFound(const std::string& message) : DatabaseError(message, 12) {}
};

class SqlValue {
 public:
  using Storage = std::variant<std::monostate, int64_t, double, std::string>;

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(std::nullopt_t) {}
  SqlValue(bool value) : storage_(int64_t{value ? 1 : 0}) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) SqlValue(T value) : storage_(static_cast<int64_t>(value)) {}
  SqlValue(double value) : storage_(value) {}
  SqlValue(std::string value) : storage_(std::move(value)) {}
  SqlValue(std::string_view value) : storage_(std::string(value)) {}
  SqlValue(const char* value) : storage_(std::string(value)) {}
  SqlValue(TimePoint value);
  SqlValue(SessionStatus value) : SqlValue(rawValue(value)) {}
  SqlValue(TeamEdgeKind value) : SqlValue(rawValue(value)) {}
  SqlValue(TeamEdgeDirection value) : SqlValue(rawValue(value)) {}
  template <class T>
  SqlValue(const std::optional<T>& value) {
    if (value) *this = SqlValue(*value);
  }

  const Storage& storage() const { return storage_; }
  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

 private:
  Storage storage_;
};

using SqlParams = std::vector<SqlValue>;

// The database date text of a point in time: "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
std::string databaseDateText(TimePoint value);
// Reads the database date text and the other SQLite date forms (date alone, minute or second precision,
// "T" separator, zone suffix; no zone is UTC); nothing for any other text.
std::optional<TimePoint> parseDatabaseDate(std::string_view text);

// A date given as seconds since 1970-01-01 UTC, to the microsecond.
TimePoint dateFromSeconds(double seconds);

// One result row of a raw query; columns addressed by name (or position).
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  const std::vector<std::string>& columnNames() const { return *names_; }
  const SqlValue& at(size_t index) const { return values_.at(index); }
  // Throws DatabaseError when no column has that name.
  const SqlValue& at(std::string_view column) const;

  bool isNull(std::string_view column) const { return at(column).isNull(); }
  // Nothing when NULL; a DatabaseError when the value has another storage class.
  std::optional<int64_t> integer(std::string_view column) const;
  std::optional<double> real(std::string_view column) const;
  std::optional<std::string> text(std::string_view column) const;
  std::optional<TimePoint> date(std::string_view column) const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<SqlValue> values_;
};

}  // namespace zunta::store
