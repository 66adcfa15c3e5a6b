#pragma once
// The functions that many commands share.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "config/zunta_config.h"
#include "foundation/host.h"
#include "foundation/paths.h"

namespace zunta::cli {

// This process's host (teams::processHost) and the folders its environment names.
const foundation::Host& host();
foundation::ZuntaPaths standardPaths();

// The merged configuration; every configuration issue becomes an "aviso: " line on stderr.
config::ZuntaConfig loadConfig();

// "aviso: " and the text as one display line, straight to stderr after what stdout holds so far: every
// warning of a command goes this way.
void warn(std::string_view text);

// The plain-text table of every listing: the first row is the header, columns two blanks apart. Every
// cell is a text from data, shown as one display line (foundation::displayLine).
void printTable(const std::vector<std::vector<std::string>>& rows);

// Short age text of the listings as of `now` (a listing's rows all of one moment): "59s", "1min",
// "23h", "10d".
std::string relative(std::chrono::system_clock::time_point point, std::chrono::system_clock::time_point now);

// The warning on stderr when the chosen model cannot reach the agent (an agent without a model option).
void warnOfDroppedModel(const config::ZuntaConfig& config, const std::string& agent,
                        const std::optional<std::string>& provider, const std::optional<std::string>& model);

// Hands the terminal to the session's tmux session; returns only by throwing.
[[noreturn]] void attachSession(const std::string& reference);

}  // namespace zunta::cli
