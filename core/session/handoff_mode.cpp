/*
 * Maps each handoff mode to its stored text and its display label, and a stored text back to its
 * mode. The way back compares against rawValue over allHandoffModes, so a mode left out of that
 * array could be written but not read.
 */
#include "session/handoff_mode.h"

namespace zunta::session {

std::string_view rawValue(HandoffMode mode) {
  switch (mode) {
    case HandoffMode::summary:
      return "resumo";
    case HandoffMode::receiverSummary:
      return "resumo-novo";
    case HandoffMode::transcript:
      return "conversa";
    case HandoffMode::none:
      // Falls through to the return after the switch; with no default, compilers can warn about an
      // unhandled mode.
      break;
  }
  return "nenhum";
}

std::string_view label(HandoffMode mode) {
  switch (mode) {
    case HandoffMode::summary:
      return "Resumo em .md (escrito pelo agente atual)";
    case HandoffMode::receiverSummary:
      return "Resumo em .md (escrito pelo novo agente)";
    case HandoffMode::transcript:
      return "Conversa completa em .md";
    case HandoffMode::none:
      break;
  }
  return "Só a tarefa";
}

std::optional<HandoffMode> handoffModeFromRaw(std::string_view text) {
  for (HandoffMode mode : allHandoffModes) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

}  // namespace zunta::session
