#pragma once
// How a process other than the pane's waits for its agent before typing into the pane.
#include <chrono>

namespace zunta::session {

struct InputWait {
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds settle{600};  // the screen unchanged this long has settled
  std::chrono::milliseconds limit{30000};
};

}  // namespace zunta::session
