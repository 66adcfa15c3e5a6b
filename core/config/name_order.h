#pragma once
// Display order of names: locale-aware and case-insensitive.
#include <string_view>

namespace zunta::config {

// True when `a` sorts strictly before `b`.
bool nameLess(std::string_view a, std::string_view b);
// Equal in that order: the same name but for case.
bool nameEquals(std::string_view a, std::string_view b);

}  // namespace zunta::config
