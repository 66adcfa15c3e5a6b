#pragma once
// What an agent's hook report does to its session: adopts the conversation id, moves the status
// and, at a turn end, collects usage and sets review or idle. Never fails towards its caller: a
// failure becomes one line of zunta.log.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "foundation/paths.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::session::HookHandler {

// A conversation id that may be adopted: ^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$.
bool isAdoptableId(std::string_view id);
void handle(const std::string& event, const std::string& sessionId, const std::optional<std::string>& payload,
            SessionService& service);
// The detail of a permission wait: "<tool>: <command>", "permissão: <tool>", the message; each text of
// the payload cut to its first 120 characters.
std::optional<std::string> waitingDetail(const nlohmann::json& payload);
// Appends "<ISO-8601 time> <line>" to zunta.log of the state folder in one O_APPEND write.
void log(const foundation::ZuntaPaths& paths, const std::string& line) noexcept;

}  // namespace zunta::session::HookHandler
