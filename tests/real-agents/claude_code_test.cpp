// Claude Code itself, from a repository it has never trusted to a resumed conversation. At every
// step zunta's status agrees with the state Claude keeps of its own conversation.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

// zunta's status against Claude's own: busy is working, waiting is waiting, idle is idle or review.
bool agrees(const std::string& status, const std::optional<std::string>& claude) {
  if (!claude) return false;
  if (*claude == "busy") return status == "working";
  if (*claude == "waiting") return status == "waiting";
  if (*claude == "idle") return status == "idle" || status == "review";
  return false;
}

class ClaudeCode : public RealAgentTest {
 protected:
  // The replies of the conversation in its transcript (distinct message ids of assistant lines).
  int replies(const std::string& conversationId) const {
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(sandbox->claudeDir() / "projects", error)) {
      std::ifstream in(folder.path() / (conversationId + ".jsonl"));
      std::string line;
      while (std::getline(in, line)) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("type", "") == "assistant" && entry.contains("message"))
          ids.insert(entry["message"].value("id", ""));
      }
    }
    return static_cast<int>(ids.size());
  }

  // Waits for the transcript to hold `count` replies, then for as many usage rows: at most 2 s.
  void replyBecomesARow(const std::string& name, const std::string& id, int count) {
    const std::string conversation = nativeId(id);
    ASSERT_TRUE(waitFor([&] { return replies(conversation) >= count; }, 30s)) << pane(id);
    EXPECT_TRUE(step(
        name, [&] { return usageRows(id) >= count; }, 2s))
        << usageRows(id);
  }

  bool statusIs(const std::string& id, std::initializer_list<const char*> statuses) const {
    const std::string now = status(id);
    for (const char* s : statuses)
      if (now == s) return true;
    return false;
  }

  bool sawRequestWith(const std::vector<std::string>& texts) const {
    for (const auto& request : api->requests()) {
      if (request.value("path", "") != "/v1/messages") continue;
      const std::string messages = request["body"].value("messages", nlohmann::json::array()).dump();
      bool all = true;
      for (const auto& text : texts) all = all && messages.find(text) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
};

TEST_F(ClaudeCode, FromTheTrustQuestionToAResumedConversation) {
  // A repository Claude has never trusted: the session waits with Claude's own question.
  const std::string first = newSession({"-a", "claude", "diga oi"});
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(step(
      "pergunta de confiança -> esperando", [&] { return status(first) == "waiting"; }, 30s))
      << pane(first);
  EXPECT_EQ(detail(first), "Trust this repository?");
  EXPECT_EQ(claudeState(nativeId(first)), std::nullopt);  // Claude has not begun its conversation

  // Answered in the pane as a person does: down to yes, Enter. Claude's hooks take it from there.
  keys(first, {"Down", "Enter"});
  replyBecomesARow("resposta -> linha de uso", first, 1);
  EXPECT_TRUE(step(
      "confiança aceita -> ocioso",
      [&] { return status(first) == "idle" && agrees("idle", claudeState(nativeId(first))); }, 30s))
      << status(first) << "\n"
      << pane(first);
  // zunta's own tmux server passes focus events on, so Claude has nothing to ask of the user's tmux.conf.
  EXPECT_EQ(pane(first).find("focus-events"), std::string::npos) << pane(first);
  auto trusted = nlohmann::json::parse(readText(sandbox->claudeDir() / ".claude.json"), nullptr, false);
  EXPECT_EQ(trusted["projects"][repo->path().string()].value("hasTrustDialogAccepted", false), true);

  // A second session of the repository starts without the question. With this model Claude asks
  // before it runs a command; the stand-in takes 3 s over each reply of this conversation.
  const std::string second =
      newSession({"-a", "claude", "-m", "claude-sonnet-4-5", "zunta-slow zunta-tool: touch arquivo.txt"});
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(step(
      "segunda sessão -> trabalhando",
      [&] { return agrees(status(second), claudeState(nativeId(second))) && status(second) == "working"; },
      30s))
      << pane(second);
  EXPECT_TRUE(step(
      "pedido de permissão -> esperando com o comando",
      [&] {
        return status(second) == "waiting" && agrees("waiting", claudeState(nativeId(second))) &&
               detail(second) == "Bash: touch arquivo.txt";
      },
      30s))
      << status(second) << " " << detail(second).value_or("-") << "\n"
      << pane(second);
  replyBecomesARow("pedido de ferramenta -> linha de uso", second, 1);

  // zunta msg answers no question: it is refused, and the user approves in the pane (Enter on the
  // highlighted "1. Yes"). The command runs and the turn ends with the file changed.
  const std::string shortId = second.substr(0, 8);
  const auto refused = zunta({"msg", shortId, "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("está esperando uma resposta na tela"), std::string::npos) << refused.err;
  EXPECT_EQ(status(second), "waiting") << pane(second);
  keys(second, {"Enter"});
  EXPECT_TRUE(step(
      "aprovação -> trabalhando",
      [&] { return status(second) == "working" && agrees("working", claudeState(nativeId(second))); }, 15s))
      << status(second);
  EXPECT_TRUE(step(
      "fim do turno -> revisar",
      [&] { return status(second) == "review" && agrees("review", claudeState(nativeId(second))); }, 30s))
      << status(second) << "\n"
      << pane(second);
  EXPECT_TRUE(fs::exists(fs::path(sandbox->sql("SELECT worktreePath FROM session WHERE id = ?", second)) /
                         "arquivo.txt"));
  replyBecomesARow("resposta após a ferramenta -> linha de uso", second, 2);

  // A second turn typed with zunta msg.
  ASSERT_EQ(zunta({"msg", shortId, "segunda mensagem"}).status, 0);
  replyBecomesARow("segundo turno -> linha de uso", second, 3);
  EXPECT_TRUE(step(
      "segundo turno -> revisar",
      [&] { return status(second) == "review" && agrees("review", claudeState(nativeId(second))); }, 30s));

  // Stop ends Claude; resume continues the same conversation.
  const std::string conversation = nativeId(second);
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
  EXPECT_TRUE(step(
      "stop -> parado, sem processo",
      [&] { return status(second) == "stopped" && processesOf(second).empty(); }, 15s));
  EXPECT_EQ(claudeState(conversation), std::nullopt);
  EXPECT_EQ(usageRows(second), 3);

  ASSERT_EQ(zunta({"resume", shortId}).status, 0);
  EXPECT_TRUE(step(
      "resume -> ocioso",
      [&] {
        return statusIs(second, {"idle", "review"}) && agrees(status(second), claudeState(conversation));
      },
      30s))
      << status(second) << "\n"
      << pane(second);
  EXPECT_EQ(nativeId(second), conversation);
  ASSERT_EQ(zunta({"msg", shortId, "terceira mensagem"}).status, 0);
  EXPECT_TRUE(step(
      "conversa retomada -> o stand-in vê as mensagens anteriores",
      [&] {
        return sawRequestWith({"segunda mensagem", "terceira mensagem", "zunta-tool"});
      },
      30s));
  replyBecomesARow("turno retomado -> linha de uso", second, 4);
  EXPECT_EQ(usageRows(first), 1);
}

// A message sent while Claude works waits in Claude's queue and runs once that turn has ended. Its
// prompt hook came when it was queued and the turn before ends with its Stop hook, so only the screen
// tells of its turn: zunta shows it working all the same, and idle once it ends. Sent once Claude is
// seen at work, or right after `new`.
struct QueuedMessage {
  const char* name;
  bool afterWork;
};

class ClaudeQueue : public ClaudeCode, public ::testing::WithParamInterface<QueuedMessage> {};

TEST_P(ClaudeQueue, AMessageQueuedBehindATurnShowsWorkingThroughItsOwnTurn) {
  trustRepository();
  const std::string id = newSession({"-a", "claude", "zunta-slow diga oi"});
  ASSERT_FALSE(id.empty());
  if (GetParam().afterWork) {
    ASSERT_TRUE(waitFor([&] { return pane(id).find("esc to interrupt") != std::string::npos; }, 30s))
        << pane(id);
  }
  ASSERT_EQ(zunta({"msg", id.substr(0, 8), "zunta-slow segunda mensagem"}).status, 0);
  const std::string conversation = nativeId(id);
  auto turnsEnded = [&] {
    int ended = 0;
    for (const auto& event : statusEvents(id)) ended += event == "hook:idle" || event == "hook:review";
    return ended;
  };
  ASSERT_TRUE(waitFor([&] { return turnsEnded() >= 1; }, 30s)) << pane(id);
  // The stand-in takes 3 s over the queued message's reply.
  EXPECT_TRUE(step(
      "fila: turno da mensagem -> trabalhando",
      [&] { return status(id) == "working" && agrees("working", claudeState(conversation)); }, 3s))
      << status(id) << " / " << claudeState(conversation).value_or("-") << "\n"
      << pane(id);
  EXPECT_TRUE(step(
      "fila: fim do turno -> ocioso",
      [&] { return turnsEnded() == 2 && status(id) == "idle" && agrees("idle", claudeState(conversation)); },
      30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_TRUE(waitFor([&] { return replies(conversation) == 2; }, 10s)) << replies(conversation);
  std::this_thread::sleep_for(3s);  // the watcher's next looks leave it so
  EXPECT_EQ(status(id), "idle");
  const std::vector<std::string> events = statusEvents(id);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"hook:idle", "watch:working", "hook:idle"}));
}

INSTANTIATE_TEST_SUITE_P(Sent, ClaudeQueue,
                         ::testing::Values(QueuedMessage{"WhileItWorks", true},
                                           QueuedMessage{"RightAfterNew", false}),
                         [](const ::testing::TestParamInfo<QueuedMessage>& info) {
                           return std::string(info.param.name);
                         });

// "No" the moment Claude's permission question shows, before zunta's watcher has looked: the hook had
// reported the question, no hook reports the answer, and the question has left the screen. The status
// follows Claude back to idle.
struct QuickNo {
  const char* name;
  const char* key;
};

class ClaudeQuickNo : public ClaudeCode, public ::testing::WithParamInterface<QuickNo> {};

TEST_P(ClaudeQuickNo, ANoGivenAtOnceReturnsToIdle) {
  trustRepository();
  const std::string id =
      newSession({"-a", "claude", "-m", "claude-sonnet-4-5", "zunta-tool: touch arquivo.txt"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor([&] { return pane(id).find("Do you want to proceed?") != std::string::npos; }, 60s))
      << pane(id);
  keys(id, {GetParam().key});
  ASSERT_TRUE(waitFor([&] { return pane(id).find("Do you want to proceed?") == std::string::npos; }, 10s))
      << pane(id);
  EXPECT_TRUE(step(
      std::string("não logo (") + GetParam().name + ") -> ocioso",
      [&] { return status(id) == "idle" && agrees("idle", claudeState(nativeId(id))); }, 20s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);
  const std::vector<std::string> events = statusEvents(id);
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"hook:waiting", "watch:idle"}));
  EXPECT_FALSE(fs::exists(fs::path(sandbox->sql("SELECT worktreePath FROM session WHERE id = ?", id)) /
                          "arquivo.txt"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ClaudeQuickNo,
                         ::testing::Values(QuickNo{"Esc", "Escape"}, QuickNo{"3", "3"}),
                         [](const ::testing::TestParamInfo<QuickNo>& info) {
                           return std::string(info.param.name) == "3" ? std::string("Three")
                                                                      : std::string(info.param.name);
                         });

// The user chose "No, exit" at the trust question, then trusted the repository and resumed: Claude has
// no conversation to resume, and the new one starts with the session's task, its status following it.
TEST_F(ClaudeCode, AResumeAfterNoExitStartsWithTheTask) {
  const std::string id = newSession({"-a", "claude", "zunta-tarefa diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(step(
      "pergunta de confiança -> esperando", [&] { return status(id) == "waiting"; }, 30s))
      << pane(id);
  keys(id, {"Enter"});  // "No, exit" comes selected
  ASSERT_TRUE(waitFor([&] { return status(id) == "exited" || status(id) == "error"; }, 30s)) << pane(id);
  EXPECT_EQ(requestsWith("/v1/messages", "zunta-tarefa"), 0);

  trustRepository();
  ASSERT_EQ(zunta({"resume", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "resume após \"No, exit\" -> tarefa no stand-in",
      [&] { return requestsWith("/v1/messages", "zunta-tarefa") > 0; }, 60s))
      << pane(id);
  EXPECT_TRUE(step(
      "resume após \"No, exit\" -> ocioso",
      [&] { return status(id) == "idle" && agrees("idle", claudeState(nativeId(id))); }, 60s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(sandbox->sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'resume-missing'", id),
            "conversa anterior não encontrada; abriu uma nova com a tarefa");
}

// The conversation of a real Claude Code session handed to a real Codex in the same worktree: the
// export reads Claude's own transcript, and Codex gets the handoff prompt as its first message.
TEST_F(ClaudeCode, HandsItsConversationToCodex) {
  codexOnStandIn();
  const std::string id = newSession({"-a", "claude", "diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(step(
      "pergunta de confiança -> esperando", [&] { return status(id) == "waiting"; }, 30s))
      << pane(id);
  keys(id, {"Down", "Enter"});
  replyBecomesARow("resposta -> linha de uso", id, 1);

  auto swapped = zunta({"swap", id.substr(0, 8), "-a", "codex", "--levar", "conversa"});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_EQ(swapped.out,
            "Conversa exportada para .zunta/handoff.md\nAbrindo Codex…\npronto: sessão agora com codex\n");
  const fs::path worktree = sandbox->sql("SELECT worktreePath FROM session WHERE id = ?", id);
  const std::string exported = readText(worktree / ".zunta" / "handoff.md");
  EXPECT_EQ(exported.rfind("# Conversa anterior: ", 0), 0u) << exported;
  EXPECT_NE(exported.find("\n## Você\ndiga oi\n\n## Claude\noi, aqui é o stand-in.\n"), std::string::npos)
      << exported;

  EXPECT_TRUE(step(
      "codex recebe o repasse",
      [&] {
        for (const auto& request : api->requests()) {
          if (request.value("path", "") != "/v1/responses") continue;
          const std::string body = request["body"].dump();
          if (body.find("Leia primeiro o arquivo .zunta/handoff.md: é a conversa anterior completa.") !=
                  std::string::npos &&
              body.find("Tarefa original: diga oi") != std::string::npos)
            return true;
        }
        return false;
      },
      60s))
      << pane(id);
  EXPECT_TRUE(step(
      "codex responde -> ocioso",
      [&] { return status(id) == "idle" && pane(id).find("oi, aqui é o stand-in.") != std::string::npos; },
      60s))
      << status(id) << "\n"
      << pane(id);
}

}  // namespace
}  // namespace zunta::testing
