#pragma once
// Helpers of the supervisor's child processes.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zunta::session {

// C copies of an argument list or an environment block for posix_spawn, released with the object.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// "NAME=value" entries of an environment.
std::vector<std::string> environmentBlock(const std::map<std::string, std::string>& env);

// Sets FD_CLOEXEC on every descriptor above stderr, so nothing this process holds (database, FIFO,
// sockets) reaches a program it starts or execs.
void markDescriptorsCloseOnExec();

// Waits for the child, retrying when a signal interrupts; answers its exit status, or 128 + n when
// signal n killed it.
int waitForChild(pid_t pid);

}  // namespace zunta::session
