#include "foundation/shell.h"

#include <filesystem>

#include "foundation/child_process.h"
#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

std::string Shell::Result::trimmed() const {
  return trimWhitespace(out);
}

Shell::Result Shell::run(const std::string& executable, const std::vector<std::string>& args,
                         const Options& options) {
  ChildRequest request;
  request.executable = executable;
  request.args = args;
  request.cwd = options.cwd;
  request.input = options.input;
  request.environment = processEnvironment();
  request.environment["PATH"] = ExecutableLocator::shared().knownPathValue();
  for (const auto& name : options.unset) request.environment.erase(name);
  for (const auto& [name, value] : options.env) request.environment[name] = value;

  ChildOutcome outcome = runChild(request);
  return Result{outcome.status, sanitizeUtf8(outcome.out), sanitizeUtf8(outcome.err)};
}

std::string Shell::check(const std::string& executable, const std::vector<std::string>& args,
                         const std::optional<std::string>& cwd) {
  Options options;
  options.cwd = cwd;
  Result result = run(executable, args, options);
  if (!result.ok())
    throw ZuntaError::commandFailed(commandLine(executable, args), trimWhitespace(result.err + result.out));
  return result.trimmed();
}

std::string Shell::commandLine(const std::string& executable, const std::vector<std::string>& args) {
  std::string line = std::filesystem::path(executable).filename().string();
  for (const auto& arg : args) line += " " + arg;
  return line;
}

}  // namespace zunta::foundation
