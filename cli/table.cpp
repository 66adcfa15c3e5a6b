#include "table.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void Table::add(std::string_view cell) {
  // Each cell is measured once: counting characters is the costly part of a long listing.
  text_ += cell;
  push(foundation::graphemeCount(cell));
}

void Table::addDisplayLine(std::string_view text) {
  push(foundation::appendDisplayLine(text_, text));
}

void Table::endRow() {
  column_ = 0;
  if (!rowEnds_.empty()) order_.push_back(static_cast<std::uint32_t>(rowEnds_.size() - 1));
  rowEnds_.push_back(static_cast<std::uint32_t>(cells_.size()));
}

void Table::reserve(std::size_t rows, std::size_t columns, std::size_t bytes) {
  text_.reserve(bytes);
  cells_.reserve(rows * columns);
  rowEnds_.reserve(rows);
  order_.reserve(rows);
}

std::string Table::text() const {
  if (rowEnds_.empty()) return {};
  // A cell is followed by the padding to its column's width and two blanks, but for the last of its
  // row: the text is laid into blanks of the table's exact size.
  auto padded = [&](std::size_t cell, std::size_t column) {
    const std::size_t width = column < widths_.size() ? widths_[column] : 0;
    return std::max<std::size_t>(width, cells_[cell].length) - cells_[cell].length + 2;
  };
  std::size_t size = text_.size() + rowEnds_.size();
  for (std::size_t row = 0, first = 0; row < rowEnds_.size(); first = rowEnds_[row++])
    for (std::size_t cell = first; cell + 1 < rowEnds_[row]; ++cell) size += padded(cell, cell - first);
  std::string out(size, ' ');
  char* to = out.data();
  auto lay = [&](std::size_t row) {
    const std::size_t first = row == 0 ? 0 : rowEnds_[row - 1], end = rowEnds_[row];
    for (std::size_t cell = first; cell < end; ++cell) {
      const std::size_t start = cell == 0 ? 0 : cells_[cell - 1].end;
      std::memcpy(to, text_.data() + start, cells_[cell].end - start);
      to += cells_[cell].end - start;
      if (cell + 1 < end) to += padded(cell, cell - first);
    }
    *to++ = '\n';
  };
  lay(0);
  for (const std::uint32_t row : order_) lay(row + 1);
  return out;
}

void Table::print() const {
  std::cout << text();
}

void printTable(const std::vector<std::vector<std::string>>& rows) {
  Table table;
  std::size_t bytes = 0, cells = 0;
  for (const auto& row : rows) {
    cells += row.size();
    for (const auto& cell : row) bytes += cell.size();
  }
  table.reserve(rows.size(), rows.empty() ? 0 : cells / rows.size() + 1, bytes);
  for (const auto& row : rows) {
    for (const auto& cell : row) table.addDisplayLine(cell);
    table.endRow();
  }
  table.print();
}

}  // namespace zunta::cli
