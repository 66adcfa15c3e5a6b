#pragma once
// When a session's name is replaced by a better title, and the carrying over of a new title to the
// session's automatic branch. A name the user gave (customName) is never replaced.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "session/title_sources.h"
#include "store/record_types.h"

namespace zunta::session {

class SessionService;

struct TitleRefresh {
  bool regenerate = false;     // ignore the agent's own title and generate anew
  bool allowGenerate = false;  // generation also for a name that is no longer the placeholder
  // False on paths that must stay short (hook processes, the watcher's queue): the agent's own
  // title only, never a model run.
  bool mayGenerate = true;
  std::optional<std::map<std::string, std::string>> env;  // of a title run; absent: titleEnvironment
  SessionTitles::RunLimits limits;
};

// The new name, or nothing when the name stays. Store failures are passed on.
std::optional<std::string> refreshTitle(SessionService& service, const std::string& id,
                                        const TitleRefresh& options);
// The title the agent shows in its pane, with the agent's terminal-title pattern.
std::optional<std::string> terminalTitle(const SessionService& service, const store::Session& session);
// A model-generated title for the task with the model chosen for the session.
std::optional<std::string> generateTitle(const SessionService& service, const store::Session& session,
                                         const std::string& task,
                                         const std::optional<std::map<std::string, std::string>>& env,
                                         const SessionTitles::RunLimits& limits = {});
// The environment of the session's launch plan (as for a resume), references resolved.
std::optional<std::map<std::string, std::string>> titleEnvironment(const SessionService& service,
                                                                   const store::Session& session);

// The supervisor's title thread: detached, it waits `delay`, then refreshes the title with
// generation allowed. It works on its own service over copies of the store, configuration and wiring,
// so the caller's service need not outlive it. Every failure is swallowed.
void startTitleThread(const SessionService& service, const std::string& sessionId,
                      std::optional<std::map<std::string, std::string>> env,
                      std::chrono::milliseconds delay = std::chrono::milliseconds{0});
// The same with the caller's refresh options; while `inFlight` is set by an earlier run, none starts.
void startTitleThread(const SessionService& service, const std::string& sessionId, TitleRefresh options,
                      std::chrono::milliseconds delay, std::shared_ptr<std::atomic<bool>> inFlight = nullptr);

}  // namespace zunta::session
