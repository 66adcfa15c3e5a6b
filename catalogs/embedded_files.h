#pragma once
// The TOML and Markdown files of this folder, compiled into the program byte for byte.
#include <optional>
#include <span>
#include <string_view>

namespace zunta::catalogs {

struct EmbeddedFile {
  std::string_view name;  // file name inside catalogs/, e.g. "agents.toml"
  std::string_view text;
};

std::span<const EmbeddedFile> embeddedFiles();
std::optional<std::string_view> embeddedFile(std::string_view name);

}  // namespace zunta::catalogs
