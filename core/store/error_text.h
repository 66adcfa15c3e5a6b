#pragma once
// What the user reads when the database or the state folder fails: the fault in Portuguese, the
// file, then the system's own text in parentheses (internal to the store).
#include <filesystem>
#include <string>
#include <string_view>

namespace zunta::store {

// A failure of SQLite on `file`: `code` is SQLite's (extended) result code, `systemError` the errno
// of the file operation behind it (0 when none). The statement is named only for faults that are not
// the file's or the disk's.
std::string databaseErrorText(int code, int systemError, const std::string& file,
                              const std::string& sqliteText, std::string_view statement = {});

// The state folder (or a folder in it) could not be created.
std::string stateFolderErrorText(const std::filesystem::filesystem_error& error);

}  // namespace zunta::store
