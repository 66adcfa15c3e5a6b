#include "session/hook_handler.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/atomic_file.h"
#include "foundation/hook_presets.h"
#include "foundation/text.h"
#include "foundation/time_text.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session/title_refresh.h"
#include "session/usage_follower.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session::HookHandler {
namespace {

using nlohmann::json;
using store::EventKind;
using store::SessionStatus;

std::optional<std::string> stringAt(const json& map, const char* key) {
  auto found = map.find(key);
  if (found == map.end() || !found->is_string()) return std::nullopt;
  return foundation::sanitizeUtf8(found->get<std::string>());
}

// A text of the payload as it may be stored: an agent can send megabytes in one message.
std::optional<std::string> storedAt(const json& map, const char* key) {
  auto found = map.find(key);
  if (found == map.end() || !found->is_string()) return std::nullopt;
  return foundation::storedText(found->get_ref<const std::string&>());
}

json parsePayload(const std::optional<std::string>& payload) {
  if (!payload || payload->empty()) return json::object();
  json value = json::parse(*payload, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return json::object();
  return value;
}

bool isPermissionRequest(const json& map) {
  auto type = map.find("notification_type");
  if (type != map.end() && type->is_string()) return type->get<std::string>() == "permission_prompt";
  auto message = stringAt(map, "message");
  if (!message) return false;
  std::string lowered = *message;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered.find("permission") != std::string::npos;
}

// Review when the worktree has changed files, else idle.
std::pair<SessionStatus, std::optional<std::string>> turnEndStatus(const SessionTools& tools,
                                                                   const store::Session& session) {
  if (!session.usesWorktree) return {SessionStatus::idle, std::nullopt};
  auto git = tools.git();
  if (!git) return {SessionStatus::idle, std::nullopt};
  int changed = git->changedFileCount(session.worktreePath);
  if (changed <= 0) return {SessionStatus::idle, std::nullopt};
  return {SessionStatus::review, std::to_string(changed) + " arquivo(s) alterado(s)"};
}

void turnEnd(SessionService& service, const std::string& id, const store::Session& session) {
  // What the agent has written so far; the supervisor collects the rest as the transcript grows.
  collectSessionUsage(service, id);
  auto [status, detail] = turnEndStatus(service.tools(), session);
  service.status().transition(id, status, store::EventKind::hook, detail, std::nullopt);
  // The agent's own title; a model run only for a session still bearing its placeholder name, and
  // short enough to end before the agent kills its hook.
  TitleRefresh refresh;
  refresh.limits.killGrace = std::chrono::seconds{1};
  refresh.limits.deadline =
      std::chrono::seconds{foundation::HookPresets::kHookTimeoutSeconds} - 2 * refresh.limits.killGrace;
  refreshTitle(service, id, refresh);
}

}  // namespace

bool isAdoptableId(std::string_view id) {
  return foundation::isPlainConversationId(id);
}

std::optional<std::string> waitingDetail(const json& payload) {
  if (auto tool = storedAt(payload, "tool_name")) {
    auto input = payload.find("tool_input");
    if (input != payload.end() && input->is_object()) {
      if (auto command = storedAt(*input, "command")) return *tool + ": " + *command;
    }
    return "permissão: " + *tool;
  }
  return storedAt(payload, "message");
}

void handle(const std::string& event, const std::string& sessionId, const std::optional<std::string>& payload,
            SessionService& service) {
  const json map = parsePayload(payload);
  try {
    auto session = service.store().session(sessionId);
    if (!session || session->status == SessionStatus::stopped) return;

    if (auto native = stringAt(map, "session_id");
        native && isAdoptableId(*native) && session->nativeId != *native) {
      service.status().setNativeId(sessionId, *native);
    }

    SessionStatusMachine& status = service.status();
    if (event == "start") {
      status.recordHookEvent(sessionId, "start");
    } else if (event == "working") {
      status.transition(sessionId, SessionStatus::working, EventKind::hook, std::nullopt, std::nullopt);
    } else if (event == "waiting") {
      status.transition(sessionId, SessionStatus::waiting, EventKind::hook, waitingDetail(map), std::nullopt);
    } else if (event == "notification") {
      // Claude Code sends its generic "needs your permission" notice seconds after the permission
      // hook, which named the command: that detail stays.
      const bool named = session->status == SessionStatus::waiting && session->statusDetail;
      if (isPermissionRequest(map) && !named)
        status.transition(sessionId, SessionStatus::waiting, EventKind::hook, storedAt(map, "message"),
                          std::nullopt);
    } else if (event == "turn-end") {
      turnEnd(service, sessionId, *session);
    } else {
      status.recordHookEvent(sessionId, event);
    }
  } catch (const std::exception& error) {
    log(service.paths(), "hook " + event + " " + sessionId + ": " + error.what());
  } catch (...) {
    log(service.paths(), "hook " + event + " " + sessionId + ": erro desconhecido");
  }
}

void log(const foundation::ZuntaPaths& paths, const std::string& line) noexcept {
  try {
    // One line per write, and nothing that a terminal showing the log would obey.
    std::string text =
        foundation::iso8601(std::chrono::system_clock::now()) + " " + foundation::displayLine(line);
    foundation::appendLine(paths.logFile(), text);
  } catch (...) {
  }
}

}  // namespace zunta::session::HookHandler
