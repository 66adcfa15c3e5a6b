/*
 * Builds a child request from the host's environment and the caller's options, runs it through
 * StartedChild and turns the outcome into a Result with valid UTF-8. run() starts and finishes in
 * one step, start() hands the running child to the caller, and check() sits on run() and turns a
 * nonzero status into an exception.
 */
#include "foundation/shell.h"

#include <filesystem>

#include "foundation/child_process.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

std::string Shell::Result::trimmed() const {
  return trimWhitespace(out);
}

namespace {

ChildRequest requestFor(const Host& host, const std::string& executable, const std::vector<std::string>& args,
                        const Shell::Options& options) {
  ChildRequest request;
  request.executable = executable;
  request.args = args;
  request.cwd = options.cwd;
  request.input = options.input;
  request.environment = host.toolEnvironment();
  // Removal goes first, so a name listed in both unset and env ends up set to the value from env.
  for (const auto& name : options.unset) request.environment.erase(name);
  for (const auto& [name, value] : options.env) request.environment[name] = value;
  return request;
}

Shell::Result resultOf(const ChildOutcome& outcome) {
  return Shell::Result{outcome.status, sanitizeUtf8(outcome.out), sanitizeUtf8(outcome.err)};
}

}  // namespace

Shell::Result Shell::run(const Host& host, const std::string& executable,
                         const std::vector<std::string>& args, const Options& options) {
  return resultOf(StartedChild(requestFor(host, executable, args, options)).finish());
}

Shell::Started Shell::start(const Host& host, const std::string& executable,
                            const std::vector<std::string>& args, const Options& options) {
  return Started(std::make_unique<StartedChild>(requestFor(host, executable, args, options)));
}

// These are defined here because the header only forward-declares StartedChild, and unique_ptr
// needs the complete type to destroy it.
Shell::Started::Started(std::unique_ptr<StartedChild> child) : child_(std::move(child)) {}
Shell::Started::Started(Started&&) noexcept = default;
Shell::Started::~Started() = default;

Shell::Result Shell::Started::finish() {
  return resultOf(child_->finish());
}

std::string Shell::check(const Host& host, const std::string& executable,
                         const std::vector<std::string>& args, const std::optional<std::string>& cwd) {
  Options options;
  options.cwd = cwd;
  Result result = run(host, executable, args, options);
  // Stderr is put before stdout in the error, so a tool that explains itself only on stdout still
  // leaves its text in the message.
  if (!result.ok())
    throw ZuntaError::commandFailed(commandLine(executable, args), trimWhitespace(result.err + result.out));
  return result.trimmed();
}

// For display only: arguments are joined without quoting, so the line does not show where one
// ends. "/usr/bin/git" with {"log", "-1"} gives "git log -1".
std::string Shell::commandLine(const std::string& executable, const std::vector<std::string>& args) {
  std::string line = std::filesystem::path(executable).filename().string();
  for (const auto& arg : args) line += " " + arg;
  return line;
}

}  // namespace zunta::foundation
