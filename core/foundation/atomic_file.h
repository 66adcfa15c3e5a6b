#pragma once
// Whole-file writes that never leave a half-written file, and shared log appends.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zunta::foundation {

// Writes `contents` to a temporary file in the target's folder (mode: `mode` when given, else the
// existing target's mode, else 0666 less the umask), fsyncs it, renames it over the target and
// fsyncs the folder. A symbolic link as target is followed (the link stays). The folder must
// exist. Throws std::system_error; on failure the target is unchanged and no temp file is left.
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         std::optional<mode_t> mode = std::nullopt);

// The same for the file `name` of the open folder `folder`, with `mode`, never through a link: the
// temporary file is made without following one and renamed over `name`, which replaces a file and
// never writes into what a link names. The caller checks that no link stands at `name`.
void writeFileAtomicallyAt(int folder, const std::string& name, std::string_view contents, mode_t mode);

// Appends `line` (plus "\n" when it has none) with O_APPEND in one write, so lines of several
// processes never interleave. Creates the file (0600) when missing. Throws std::system_error.
void appendLine(const std::filesystem::path& file, std::string_view line);

// A folder only its owner may enter: made with its missing parents, and set to 0700 also when it was
// there already (where this user may change it). Throws std::filesystem::filesystem_error when it
// cannot be made.
void makePrivateFolder(const std::filesystem::path& folder);

// Writes all of `bytes` to `fd`, past short writes and interruptions: 0, or the errno that stopped it.
int writeAll(int fd, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);

}  // namespace zunta::foundation
