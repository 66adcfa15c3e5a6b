/*
 * Turns a resolved team into TOML text and splices it into a teams file without parsing or
 * reformatting the other sections. upsert() reads the file, has removingSection() drop the lines
 * the team already owns, appends what render() produces and writes the result in one go. Old
 * sections are found by comparing header lines, so render() and canonicalHeader() must spell keys
 * alike, which both do through tomlKey(). An updated team therefore moves to the end of the file,
 * wherever its old section stood.
 */
#include "config/team_templates_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/toml_text.h"
#include "foundation/atomic_file.h"
#include "foundation/string_restrict.h"
#include "foundation/text.h"

namespace zunta::config::TeamTemplateTOML {
namespace {


// Rounded half away from zero; a coordinate that is not finite or does not fit is written within range.
std::string coordinate(double value) {
  // NaN would fail both range checks below, and casting it to an integer is undefined.
  if (std::isnan(value)) return "0";
  double rounded = std::round(value);
  // As a double this literal becomes 2^63, one more than INT64_MAX, so >= stops the first value
  // that the cast could not hold.
  if (rounded >= 9223372036854775807.0) return std::to_string(INT64_MAX);
  if (rounded <= -9223372036854775808.0) return std::to_string(INT64_MIN);
  // For example 12.5 is written as 13 and -12.5 as -13.
  return std::to_string(static_cast<std::int64_t>(rounded));
}

// A table header re-spelled the way render() writes it, so that `[ teams."x" ]  # note` is recognised as
// `[teams.x]`; nothing when the line is not a header this reader understands.
std::optional<std::string> canonicalHeader(std::string_view line) {
  // The line must be trimmed and start with `[`, as removingSection() ensures; scanning begins
  // after the one or two brackets.
  bool array = line.starts_with("[[");
  std::size_t i = array ? 2 : 1;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  std::vector<std::string> parts;
  // Each pass reads one part of the dotted key and goes on only after a dot. `[teams . 'a b'] # n`
  // collects `teams` and `a b`, and comes back as `[teams."a b"]`.
  for (;;) {
    skipBlanks();
    if (i >= line.size()) return std::nullopt;
    std::string part;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
          part += line[i];
          continue;
        }
        // Steps onto the escaped character; a backslash that ends the line has none.
        if (++i >= line.size()) return std::nullopt;
        switch (line[i]) {
          case 'n':
            part += '\n';
            break;
          case 'r':
            part += '\r';
            break;
          case 't':
            part += '\t';
            break;
          case '"':
            part += '"';
            break;
          case '\\':
            part += '\\';
            break;
          default:
            return std::nullopt;  // rarer escapes: compare the line as written
        }
      }
      // The loop also stops at the end of the line, which means the closing quote never came.
      if (i >= line.size()) return std::nullopt;
      ++i;
    } else if (line[i] == '\'') {
      // Single-quoted TOML keys have no escapes, so the next quote always ends the part.
      std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      part = std::string(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t start = i;
      while (i < line.size() && isBareKey(line.substr(i, 1))) ++i;
      // Nothing was consumed, as in `[]` or `[teams..x]`, so there is no key part here.
      if (i == start) return std::nullopt;
      part = std::string(line.substr(start, i - start));
    }
    parts.push_back(std::move(part));
    skipBlanks();
    if (i < line.size() && line[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  std::string_view close = array ? "]]" : "]";
  // `i` never passes the line's size, so substr() cannot throw; a line that is too short simply
  // fails the comparison.
  if (line.substr(i, close.size()) != close) return std::nullopt;
  i += close.size();
  skipBlanks();
  // Only a comment may follow the closing brackets; other text means this is no header.
  if (i < line.size() && line[i] != '#') return std::nullopt;
  std::string out = array ? "[[" : "[";
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
  for (std::size_t p = 0; p < parts.size(); ++p) out += (p ? "." : "") + tomlKey(parts[p]);
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
  return out + std::string(close);
}

// Lines are split at line feeds only, so a CRLF file leaves a carriage return on each. It is
// dropped for comparison, while the kept line retains it.
std::string trimmedForComparison(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return foundation::trimSpaces(line);
}

}  // namespace

// Collects lines first and joins them at the end. Flags are written only when they differ from the
// defaults in TeamRoleDefinition, and empty texts are left out.
std::string render(const TeamTemplate& team) {
  const std::string key = tomlKey(team.id);
  std::vector<std::string> lines;
  // The team's own keys must come before the first role header, because TOML assigns each key to
  // the latest header above it.
  lines.push_back("[teams." + key + "]");
  lines.push_back("name = " + tomlString(team.name));
  if (team.description && !team.description->empty())
    lines.push_back("description = " + tomlString(*team.description));
  for (const auto& role : team.roles) {
    lines.emplace_back();
    lines.push_back("[teams." + key + ".roles." + tomlKey(role.id) + "]");
    lines.push_back("name = " + tomlString(role.name));
    if (role.isOrchestrator) lines.emplace_back("is_orchestrator = true");
    auto optional = [&](const char* name, const std::optional<std::string>& value) {
      if (value && !value->empty()) lines.push_back(std::string(name) + " = " + tomlString(*value));
    };
    optional("agent", role.agent);
    optional("provider", role.provider);
    optional("model", role.model);
    optional("compressor", role.compressor);
    lines.push_back("worktree = " + tomlString(toString(role.worktree)));
    optional("share_worktree_with", role.shareWorktreeWith);
    if (!role.autoStart) lines.emplace_back("auto_start = false");
    lines.push_back("canvas_x = " + coordinate(role.canvasX));
    lines.push_back("canvas_y = " + coordinate(role.canvasY));
    if (!role.responsibilities.empty())
      lines.push_back("responsibilities = " + tomlString(role.responsibilities));
  }
  // Every repeated `[[...]]` header adds one element to the array, so the edges keep the order of
  // the vector.
  for (const auto& edge : team.edges) {
    lines.emplace_back();
    lines.push_back("[[teams." + key + ".edges]]");
    lines.push_back("from = " + tomlString(edge.fromRole));
    lines.push_back("to = " + tomlString(edge.toRole));
    lines.push_back("kind = " + tomlString(toString(edge.kind)));
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string removingSection(const std::string& id, std::string_view text) {
  // The prefixes end in a dot so that a similar id does not match: for `dev` they are
  // `[teams.dev.` and `[[teams.dev.`, which leave `[teams.dev2]` alone.
  const std::string key = tomlKey(id);
  const std::string header = "[teams." + key + "]";
  const std::string subTable = "[teams." + key + ".";
  const std::string edge = "[[teams." + key + ".";
  auto ofSection = [&](const std::string& trimmed) {
    // A header that cannot be normalised is compared as written.
    std::string form = canonicalHeader(trimmed).value_or(trimmed);
    return form == header || form.starts_with(subTable) || form.starts_with(edge);
  };

  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    // The rest after the last line feed counts as a line even when empty: "a\n" gives "a" and "".
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string_view> kept;
  bool removing = false;
  for (auto line : lines) {
    std::string trimmed = trimmedForComparison(line);
    // Only a header line changes the state, so the keys and comments below it share its fate until
    // the next header.
    if (trimmed.starts_with("[")) removing = ofSection(trimmed);
    if (!removing) kept.push_back(line);
  }
  while (!kept.empty() && trimmedForComparison(kept.back()).empty()) kept.pop_back();
  // Trailing blank lines are gone by now, so the result is either empty or ends with the line feed
  // of its last kept line.
  std::string out;
  for (auto line : kept) (out += line) += '\n';
  return out;
}

void upsert(const TeamTemplate& team, const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::string existing;
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    auto text = foundation::readFile(file);
    // Stopping here matters: treating an unreadable file as empty would replace all its other
    // teams. EIO stands in when errno holds no cause.
    if (!text) throw std::system_error(errno ? errno : EIO, std::generic_category(), file.string());
    if (!foundation::isValidUtf8(*text)) throw std::runtime_error(file.string() + " não é texto UTF-8");
    existing = std::move(*text);
  }
  std::string out = removingSection(team.id, existing);
  // The remaining text ends with one line feed, so one more makes the blank line before the new
  // section. If nothing but whitespace is left, the section starts the file.
  if (out.find_first_not_of(" \t\r\n") != std::string::npos) {
    if (!out.ends_with("\n\n")) out += out.ends_with('\n') ? "\n" : "\n\n";
  } else {
    out.clear();
  }
  out += render(team);
  foundation::writeFileAtomically(file, out);
}

}  // namespace zunta::config::TeamTemplateTOML
