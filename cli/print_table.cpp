/*
 * Prints rows of text as left-aligned columns. One pass measures the cells, a second builds the
 * whole table in one string, which is then sent to standard output at once. The first row decides
 * how many columns are aligned.
 */
#include <iostream>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void printTable(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> widths(columns, 0);
  // Each cell is measured once: counting characters is the costly part of a long listing.
  std::vector<std::size_t> lengths(rows.size() * columns, 0);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    for (std::size_t j = 0; j < columns && j < row.size(); ++j) {
      lengths[i * columns + j] = foundation::graphemeCount(row[j]);
      widths[j] = std::max(widths[j], lengths[i * columns + j]);
      bytes += row[j].size();
    }
  }
  std::string out;
  std::size_t lineWidth = 0;
  for (std::size_t width : widths) lineWidth += width + 2;
  out.reserve(bytes + rows.size() * (lineWidth + 1));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    for (std::size_t j = 0; j < row.size(); ++j) {
      out += row[j];
      if (j + 1 == row.size()) break;
      const std::size_t width = j < columns ? widths[j] : 0;
      const std::size_t length = j < columns ? lengths[i * columns + j] : 0;
      // With width 7, "ab" gets 5 spaces and then the two-space gap. Cells beyond the first row's
      // columns use 0 for both numbers, so they get the gap alone.
      out.append(width - std::min(width, length), ' ');
      out += "  ";
    }
    out += '\n';
  }
  std::cout << out;
}

}  // namespace zunta::cli
