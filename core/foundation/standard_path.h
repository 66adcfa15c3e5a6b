#pragma once
// The one form in which folders are stored and compared: a leading "~" expanded to the user's home,
// made absolute against the current folder, "." and ".." resolved, symbolic links kept, no trailing "/".
#include <string>
#include <string_view>

namespace zunta::foundation {

std::string standardPath(std::string_view path);

}  // namespace zunta::foundation
