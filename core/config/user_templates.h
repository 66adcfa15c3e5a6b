#pragma once
// The commented starter files that `config init` writes, and the default handoff request, compiled in
// exactly as written in catalogs/.
#include <string_view>

namespace zunta::config::UserTemplates {

std::string_view agents();          // written as agents.toml
std::string_view providers();       // providers.toml
std::string_view themes();          // themes.toml
std::string_view mcp();             // mcp.toml
std::string_view teams();           // teams.toml
std::string_view handoff();         // handoff.md: three comment lines, then handoffDefault() and "\n"
std::string_view handoffDefault();  // the request sent before an agent swap; {arquivo} is the file's path

}  // namespace zunta::config::UserTemplates
