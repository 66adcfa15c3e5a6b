#include <iostream>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void printTable(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& row : rows)
    for (std::size_t j = 0; j < columns && j < row.size(); ++j)
      widths[j] = std::max(widths[j], foundation::graphemeCount(row[j]));
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t j = 0; j < row.size(); ++j) {
      out += row[j];
      if (j + 1 == row.size()) break;
      std::size_t width = j < columns ? widths[j] : 0;
      out.append(width - std::min(width, foundation::graphemeCount(row[j])), ' ');
      out += "  ";
    }
    out += '\n';
  }
  std::cout << out;
}

}  // namespace zunta::cli
