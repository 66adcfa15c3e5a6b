#pragma once
// What an agent swap carries to the new agent, stored and typed as its raw text.
#include <array>
#include <optional>
#include <string_view>

namespace zunta::session {

enum class HandoffMode {
  summary,          // "resumo": the outgoing agent writes .zunta/handoff.md
  receiverSummary,  // "resumo-novo": the conversation is exported, the incoming agent summarises it
  transcript,       // "conversa": the exported conversation is the handoff file
  none,             // "nenhum": only the session's task
};

inline constexpr std::array<HandoffMode, 4> allHandoffModes{
    HandoffMode::summary, HandoffMode::receiverSummary, HandoffMode::transcript, HandoffMode::none};

std::string_view rawValue(HandoffMode mode);
// The mode's display text.
std::string_view label(HandoffMode mode);
// Exactly one of the four raw values (case-sensitive); anything else is none.
std::optional<HandoffMode> handoffModeFromRaw(std::string_view text);

}  // namespace zunta::session
