#pragma once
// The core error of the system: every driver and service throws it; what() is the text the user reads.
#include <exception>
#include <string>
#include <string_view>

namespace zunta::foundation {

class ZuntaError : public std::exception {
 public:
  enum class Kind {
    notFound,
    ambiguous,
    notAGitRepository,
    commandFailed,
    unsafeDelete,
    invalid,
    tmuxMissing
  };

  // What was not found, worded by the thrower.
  static ZuntaError notFound(std::string what);
  // The reference that matched more than one record.
  static ZuntaError ambiguous(std::string reference);
  static ZuntaError notAGitRepository(std::string folder);
  // The command line as shown to the user, and what the tool printed.
  static ZuntaError commandFailed(std::string commandLine, std::string output);
  // What was not deleted and why.
  static ZuntaError unsafeDelete(std::string what);
  // The whole message.
  static ZuntaError invalid(std::string message);
  static ZuntaError tmuxMissing();

  Kind kind() const { return kind_; }
  // The payload: what, reference, folder, command line or message (empty for tmuxMissing).
  const std::string& argument() const { return argument_; }
  // The tool's output of commandFailed (empty for the other kinds).
  const std::string& output() const { return output_; }

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

  bool operator==(const ZuntaError& other) const {
    return kind_ == other.kind_ && argument_ == other.argument_ && output_ == other.output_;
  }

 private:
  ZuntaError(Kind kind, std::string argument, std::string output);

  Kind kind_;
  std::string argument_;
  std::string output_;
  std::string message_;
};

}  // namespace zunta::foundation
