#pragma once
// Backups of the tests' own, written as UTF-8 or as UTF-16/32 in either byte order.
#include <nlohmann/json.hpp>
#include <string>

#include "support/encodings.h"
#include "support/support.h"

namespace zunta::store::testing {

using zunta::testing::Encoding;

inline std::filesystem::path writeBackup(const zunta::testing::TempFolder& folder, const std::string& name,
                                         const nlohmann::json& document, Encoding encoding = Encoding::utf8) {
  auto file = folder / name;
  zunta::testing::writeText(file, zunta::testing::encoded(document.dump(2), encoding));
  return file;
}

}  // namespace zunta::store::testing
