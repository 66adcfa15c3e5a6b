#pragma once
// The plain-text table of the listings, built cell by cell into one buffer: a listing of thousands
// of rows makes no string of its own per cell.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::cli {

class Table {
 public:
  // The first row is the header: it sets the columns.
  void add(std::string_view cell);
  // A cell whose length in characters is known already.
  void add(std::string_view cell, std::size_t length) {
    text_ += cell;
    push(length);
  }
  // A text from outside, as one line of the terminal (foundation::displayLine).
  void addDisplayLine(std::string_view text);
  void endRow();
  void reserve(std::size_t rows, std::size_t columns, std::size_t bytes);
  // Puts the rows after the header in order, stably: `before(a, b)` compares the rows added a-th
  // and b-th after it.
  template <class Before>
  void sortRows(Before before) {
    std::stable_sort(order_.begin(), order_.end(), before);
  }
  // Columns two blanks apart, each as wide as its widest cell; the last cell of a row is not padded.
  std::string text() const;
  void print() const;

 private:
  struct Cell {
    std::uint32_t end;     // in text_
    std::uint32_t length;  // in characters
  };
  // Ends the cell whose text was just added, `length` characters long.
  void push(std::size_t length) {
    if (rowEnds_.empty())
      widths_.push_back(length);
    else if (column_ < widths_.size())
      widths_[column_] = std::max(widths_[column_], length);
    ++column_;
    cells_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(length)});
  }

  std::string text_;
  std::vector<Cell> cells_;
  std::vector<std::uint32_t> rowEnds_;  // in cells_
  std::vector<std::uint32_t> order_;    // of the rows after the header
  std::vector<std::size_t> widths_;
  std::size_t column_ = 0;  // of the next cell in its row
};

}  // namespace zunta::cli
