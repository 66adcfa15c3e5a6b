#include <iostream>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void printTable(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> widths(columns, 0);
  // Each cell is measured once: counting characters is the costly part of a long listing.
  std::vector<std::vector<std::size_t>> lengths;
  lengths.reserve(rows.size());
  for (const auto& row : rows) {
    auto& measured = lengths.emplace_back();
    for (const auto& cell : row) measured.push_back(foundation::graphemeCount(cell));
    for (std::size_t j = 0; j < columns && j < row.size(); ++j) widths[j] = std::max(widths[j], measured[j]);
  }
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    for (std::size_t j = 0; j < row.size(); ++j) {
      out += row[j];
      if (j + 1 == row.size()) break;
      std::size_t width = j < columns ? widths[j] : 0;
      out.append(width - std::min(width, lengths[i][j]), ' ');
      out += "  ";
    }
    out += '\n';
  }
  std::cout << out;
}

}  // namespace zunta::cli
