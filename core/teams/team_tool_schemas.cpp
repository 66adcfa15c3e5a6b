/*
 * Holds the tool list as JSON text inside the program and turns it into a JSON value when first
 * asked for. Later calls get that same value, so the text is parsed once per process. A syntax
 * slip in the literal passes the build and shows up as an exception from the first call.
 */
#include "teams/team_mcp_bridge.h"

namespace zunta::teams {
namespace {

// The contract the agents read: names, descriptions and input schemas. Each property has a type and
// a description only; what the tools really insist on is their own business.
constexpr const char* kToolSchemas = R"json([
  {
    "name": "team_list_members",
    "description": "Lista os membros da equipe atual, seus papéis, agentes, providers, modelos, worktrees, estados e conexões.",
    "inputSchema": {"type": "object", "properties": {}}
  },
  {
    "name": "team_spawn_member",
    "description": "Cria e inicia um novo especialista conectado à equipe no Canvas com agente, provider, modelo e responsabilidade definidos.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "role": {"type": "string", "description": "Título do papel (ex.: Revisor de Segurança, Frontend)."},
        "responsibilities": {"type": "string", "description": "Responsabilidades permanentes do papel."},
        "task": {"type": "string", "description": "Tarefa inicial atribuída ao agente."},
        "agent": {"type": "string", "description": "ID do agente do catálogo (claude, codex, opencode, agy, etc.)."},
        "provider": {"type": "string", "description": "ID do provider (anthropic, openrouter, ollama, venice, etc.)."},
        "model": {"type": "string", "description": "Nome do modelo dentro do provider."},
        "shared_worktree": {"type": "boolean", "description": "true para compartilhar o mesmo worktree do orquestrador; false (padrão) cria worktree próprio."},
        "depends_on": {"type": "string", "description": "ID ou papel de outro membro que precisa terminar antes deste iniciar."}
      },
      "required": ["role", "responsibilities", "task"]
    }
  },
  {
    "name": "team_delegate",
    "description": "Envia ou delega uma nova tarefa para um membro existente da equipe (inicia se estiver parado ou envia no terminal se ativo).",
    "inputSchema": {
      "type": "object",
      "properties": {
        "member": {"type": "string", "description": "ID, prefixo, roleId ou nome do papel do membro."},
        "task": {"type": "string", "description": "Instrução ou tarefa a executar."}
      },
      "required": ["member", "task"]
    }
  },
  {
    "name": "team_read_output",
    "description": "Captura as últimas linhas do terminal e o estado/arquivos alterados de um membro da equipe.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "member": {"type": "string", "description": "ID, prefixo, roleId ou nome do papel do membro."},
        "lines": {"type": "integer", "description": "Quantidade de linhas do terminal (padrão 60, máx 300)."}
      },
      "required": ["member"]
    }
  },
  {
    "name": "team_stop_member",
    "description": "Para a execução de um membro da equipe sem apagar o worktree.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "member": {"type": "string", "description": "ID, prefixo, roleId ou nome do papel do membro."}
      },
      "required": ["member"]
    }
  }
])json";

}  // namespace

// The answer is a reference to one shared constant that lives until the program ends; a caller
// that wants to alter or extend the list must copy it. Limits written in the descriptions are
// prose: "máx 300" for lines is no schema keyword, so 1000 still matches the schema and has to be
// bounded where the argument is read.
const nlohmann::json& TeamMcpBridge::toolSchemas() {
  // A function-local static is initialised by one thread while others wait, so simultaneous first
  // calls are fine. If parsing throws, the static stays uninitialised and the next call tries
  // again. The equals sign matters too: brace initialisation could wrap the parsed array in
  // another array.
  static const nlohmann::json schemas = nlohmann::json::parse(kToolSchemas);
  return schemas;
}

}  // namespace zunta::teams
