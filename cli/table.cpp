#include "table.h"

#include <algorithm>
#include <iostream>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void Table::measureLast(std::size_t start) {
  // Each cell is measured once: counting characters is the costly part of a long listing.
  const auto length = foundation::graphemeCount(std::string_view(text_).substr(start));
  const std::size_t column = cells_.size() - (rowEnds_.empty() ? 0 : rowEnds_.back());
  if (rowEnds_.empty()) {
    widths_.push_back(length);
  } else if (column < widths_.size()) {
    widths_[column] = std::max(widths_[column], length);
  }
  cells_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(length)});
}

void Table::add(std::string_view cell) {
  const std::size_t start = text_.size();
  text_ += cell;
  measureLast(start);
}

void Table::addDisplayLine(std::string_view text) {
  const std::size_t start = text_.size();
  foundation::appendDisplayLine(text_, text);
  measureLast(start);
}

void Table::endRow() {
  if (!rowEnds_.empty()) order_.push_back(static_cast<std::uint32_t>(rowEnds_.size() - 1));
  rowEnds_.push_back(static_cast<std::uint32_t>(cells_.size()));
}

void Table::reserve(std::size_t rows, std::size_t columns, std::size_t bytes) {
  text_.reserve(bytes);
  cells_.reserve(rows * columns);
  rowEnds_.reserve(rows);
  order_.reserve(rows);
}

void Table::print() const {
  std::size_t lineWidth = 0;
  for (std::size_t width : widths_) lineWidth += width + 2;
  std::string out;
  out.reserve(text_.size() + rowEnds_.size() * (lineWidth + 1));
  auto printRow = [&](std::size_t row) {
    const std::size_t first = row == 0 ? 0 : rowEnds_[row - 1], end = rowEnds_[row];
    std::size_t at = first == 0 ? 0 : cells_[first - 1].end;
    for (std::size_t cell = first; cell < end; ++cell) {
      out.append(text_, at, cells_[cell].end - at);
      at = cells_[cell].end;
      if (cell + 1 == end) break;
      const std::size_t column = cell - first;
      const std::size_t width = column < widths_.size() ? widths_[column] : 0;
      out.append(width - std::min<std::size_t>(width, cells_[cell].length), ' ');
      out += "  ";
    }
    out += '\n';
  };
  if (rowEnds_.empty()) return;
  printRow(0);
  for (const std::uint32_t row : order_) printRow(row + 1);
  std::cout << out;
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
    for (const auto& cell : row) table.add(cell);
    table.endRow();
  }
  table.print();
}

}  // namespace zunta::cli
