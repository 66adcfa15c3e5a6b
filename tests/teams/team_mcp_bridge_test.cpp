// The team MCP server's protocol over a stand-in of the tools: every message form, the envelope of
// tool results, the encoding of what the tools and their failures bring in, and the read loop.
#include "teams/team_mcp_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "foundation/zunta_error.h"

namespace zunta::teams {
namespace {

using nlohmann::json;

// Records the calls; answers what the test put in `answers` (an empty object otherwise).
class StubTools final : public TeamTools {
 public:
  // Lets the caller pass by default; a test that wants a refusal puts in a function that throws.
  std::function<void()> check = [] {};
  // Keyed by tool name. An entry may throw instead of returning, which is how the tests play a
  // failing tool.
  std::map<std::string, std::function<json(const json&)>> answers;
  // Calls in the order they came, the caller check included. It grows until a test clears it, so
  // loops over cases empty it first.
  std::vector<std::string> calls;

  void checkCaller() override {
    // Logged before the check runs, so a check that throws still leaves its entry.
    calls.push_back("check");
    check();
  }
  // This tool takes no arguments, so an empty object is logged to keep the entries in one form.
  json listMembers() override { return run("team_list_members", json::object()); }
  json spawnMember(const json& arguments) override { return run("team_spawn_member", arguments); }
  json delegate(const json& arguments) override { return run("team_delegate", arguments); }
  json readOutput(const json& arguments) override { return run("team_read_output", arguments); }
  json stopMember(const json& arguments) override { return run("team_stop_member", arguments); }

 private:
  json run(const std::string& name, const json& arguments) {
    // An entry is the tool name, a space and the compact arguments, for example `team_read_output
    // {}`. It is added before the answer runs, so a throwing tool is logged as well.
    calls.push_back(name + " " + arguments.dump());
    auto found = answers.find(name);
    return found == answers.end() ? json::object() : found->second(arguments);
  }
};

class TeamMcpBridgeTest : public ::testing::Test {
 protected:
  // The reply line a message gets, "" for none.
  std::string reply(const std::string& line) { return bridge.answer(line).value_or(""); }

  // Must stay above `bridge`: members are built in declaration order and the bridge works on this
  // very object, whose `calls` the tests read afterwards.
  StubTools tools;
  TeamMcpBridge bridge{tools};
};

// The id is null even when the rejected message had a readable one, such as {"id":3}. Keys are in
// alphabetical order because the JSON library sorts them, and the closing line break is part of
// the reply.
const std::string kParseError =
    R"({"error":{"code":-32700,"message":"JSON inválido"},"id":null,"jsonrpc":"2.0"})"
    "\n";

TEST_F(TeamMcpBridgeTest, EachMessageFormGetsItsReply) {
  struct Case {
    std::string line;
    std::string reply;
  };
  // Taken from the build, so raising the project version does not break the initialize case.
  const std::string version = ZUNTA_PROJECT_VERSION;
  // Ids are compared as written, not by value: 18446744073709551617 is 2^64 + 1, which a double
  // would round, and -0.10 and 1E+30 would lose their spelling if printed from a parsed number.
  // When `id` is given twice the last one counts, hence "dois", and an `id` inside params is
  // ignored. A null id makes the message a notification, just as a missing one does.
  std::vector<Case> cases{
      {R"({"id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"
                                      "\n"},
      {R"({"jsonrpc":"2.0","id":"7","method":"ping","params":[1]})",
       R"({"id":"7","jsonrpc":"2.0","result":{}})"
       "\n"},
      {R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"
                                        "\n"},
      {R"({"id":{"n":[1]},"method":"ping"})", R"({"id":{"n":[1]},"jsonrpc":"2.0","result":{}})"
                                              "\n"},
      // ids come back as they came, also numbers no double or 64-bit integer holds
      {R"({"id":18446744073709551617,"method":"ping"})",
       R"({"id":18446744073709551617,"jsonrpc":"2.0","result":{}})"
       "\n"},
      {R"({"id":1000000000000000000000000000000,"method":"ping"})",
       R"({"id":1000000000000000000000000000000,"jsonrpc":"2.0","result":{}})"
       "\n"},
      {R"({"method":"ping","id":1E+30})", R"({"id":1E+30,"jsonrpc":"2.0","result":{}})"
                                          "\n"},
      {R"({"id":-0.10,"method":"ping"})", R"({"id":-0.10,"jsonrpc":"2.0","result":{}})"
                                          "\n"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"
       "\n"},
      {R"({"id":2.5,"id":"dois","method":"ping","params":{"id":3.0}})",
       R"({"id":"dois","jsonrpc":"2.0","result":{}})"
       "\n"},
      {R"({"id":99999999999999999999,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Método desconhecido: Ping"},"id":99999999999999999999,"jsonrpc":"2.0"})"
       "\n"},
      // whatever version the client asks for
      {R"({"id":0,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{}}})",
       R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
       R"("serverInfo":{"name":"zunta-team","version":")" +
           version + "\"}}}\n"},
      // notifications: nothing, and nothing is run
      {R"({"method":"notifications/initialized"})", ""},
      {R"({"id":null,"method":"tools/call","params":{"name":"team_list_members"}})", ""},
      {R"({"method":"no/such/method"})", ""},
      // not a message this server reads, whatever id it carries
      {R"([{"id":1,"method":"ping"}])", kParseError},
      {R"({"id":3})", kParseError},
      {R"({})", kParseError},
      {R"({"id":4,"method":5})", kParseError},
      {R"("ping")", kParseError},
      {R"({"id":4,"method":"ping"} {"id":5,"method":"ping"})", kParseError},
      {"{\"id\":4,\"method\":\"p\xffng\"}", kParseError},
      {"not json", kParseError},
      {R"({"id":"x","method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Método desconhecido: resources/list"},"id":"x","jsonrpc":"2.0"})"
       "\n"},
      {R"({"id":9,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Método desconhecido: Ping"},"id":9,"jsonrpc":"2.0"})"
       "\n"},
  };
  // The whole line is compared byte for byte, so key order, spacing and the final line break are
  // all part of the check.
  for (const auto& c : cases) EXPECT_EQ(reply(c.line), c.reply) << c.line;
  // Not even the caller check ran, although one case is a tools/call: its null id makes it a
  // notification.
  EXPECT_TRUE(tools.calls.empty());
}

TEST_F(TeamMcpBridgeTest, ToolsCallTakesNameAndArgumentsOnlyInTheirOwnTypes) {
  struct Case {
    // Raw text put in after the method, with its own leading comma; the empty string therefore
    // leaves `params` out altogether.
    std::string params;
    std::string call;  // what the tools saw after the check
    std::string text;
  };
  // A name that is missing or not a string is treated as empty, so the message ends after the
  // colon. Arguments that are not an object become {} and the tool still runs. Names are matched
  // with their case.
  std::vector<Case> cases{
      {"", "", "Ferramenta desconhecida: "},
      {R"(,"params":[1])", "", "Ferramenta desconhecida: "},
      {R"(,"params":{"name":7})", "", "Ferramenta desconhecida: "},
      {R"(,"params":{"name":"Team_List_Members"})", "", "Ferramenta desconhecida: Team_List_Members"},
      {R"(,"params":{"name":"team_read_output","arguments":[1]})", "team_read_output {}", "{}"},
      {R"(,"params":{"name":"team_delegate","arguments":{"member":"Revisor","task":"x"}})",
       R"(team_delegate {"member":"Revisor","task":"x"})", "{}"},
  };
  for (const auto& c : cases) {
    tools.calls.clear();
    auto answer = bridge.handleMessage(R"({"id":5,"method":"tools/call")" + c.params + "}");
    ASSERT_TRUE(answer) << c.params;
    EXPECT_EQ((*answer)["id"], 5);
    const json& result = (*answer)["result"];
    // dump() quotes and escapes the expected text before it is placed inside the JSON literal.
    EXPECT_EQ(result["content"], json::parse(R"([{"type":"text","text":)" + json(c.text).dump() + "}]"))
        << c.params;
    // An empty `call` means that no tool was reached, which in these cases is exactly when the
    // result must be an error.
    EXPECT_EQ(result["isError"], c.call.empty()) << c.params;
    // The check is expected in each case, also for names no tool has.
    std::vector<std::string> expected{"check"};
    if (!c.call.empty()) expected.push_back(c.call);
    EXPECT_EQ(tools.calls, expected) << c.params;
  }
}

TEST_F(TeamMcpBridgeTest, TheCallerCheckComesFirstForEveryToolName) {
  tools.check = [] {
    throw foundation::ZuntaError::invalid("Só o orquestrador da equipe pode usar estas ferramentas.");
  };
  // Unknown and empty names are included: a refused caller gets the same refusal for them, not the
  // message about an unknown tool.
  for (const std::string name : {"team_list_members", "team_stop_member", "no_such_tool", ""}) {
    tools.calls.clear();
    json result = bridge.callTool(name, json::object());
    // The exception does not leave callTool; it comes back as an error result holding the message.
    EXPECT_EQ(result, TeamMcpBridge::toolError("Só o orquestrador da equipe pode usar estas ferramentas."))
        << name;
    // A lone "check" shows that the throw stopped the call before any tool ran.
    EXPECT_EQ(tools.calls, std::vector<std::string>{"check"}) << name;
  }
}

TEST_F(TeamMcpBridgeTest, AFailedToolIsAnErrorResultWithItsMessage) {
  struct Case {
    std::function<json(const json&)> tool;
    std::string text;
  };
  // Each case throws in a different way. notFound puts its own prefix before the text, and a
  // standard exception's text is used as it is. The two invalid bytes become one U+FFFD each, and
  // a thrown int, having no message, gets a fixed sentence with the tool's name.
  std::vector<Case> cases{
      {[](const json&) -> json { throw foundation::ZuntaError::notFound("equipe t-1"); },
       "Não encontrado: equipe t-1"},
      {[](const json&) -> json { throw std::runtime_error("disco cheio"); }, "disco cheio"},
      {[](const json&) -> json { throw std::runtime_error("tela \xff\xfe quebrada"); },
       "tela \xEF\xBF\xBD\xEF\xBF\xBD quebrada"},
      {[](const json&) -> json { throw 42; }, "Falha inesperada na ferramenta team_stop_member."},
  };
  for (const auto& c : cases) {
    tools.answers["team_stop_member"] = c.tool;
    auto answer =
        bridge.handleMessage(R"({"id":"s","method":"tools/call","params":{"name":"team_stop_member"}})");
    ASSERT_TRUE(answer);
    // a tool's failure is a tool result, never a protocol error
    EXPECT_FALSE(answer->contains("error"));
    EXPECT_EQ((*answer)["result"], TeamMcpBridge::toolError(c.text)) << c.text;
    // -32603 is the code replyLine falls back to when a reply cannot be encoded. Its absence shows
    // that the invalid bytes were replaced before that point.
    EXPECT_EQ(TeamMcpBridge::replyLine(*answer).find("-32603"), std::string::npos);
  }
}

TEST_F(TeamMcpBridgeTest, AnAnswerIsPrettyJsonInsideAOneLineReply) {
  const json answer = {
      {"worktree", "/tmp/loja/a b"}, {"id", "s-1"}, {"changedFiles", 2}, {"delivered", true}};
  // Captured by reference, which holds because `answer` lives until the end of the test and the
  // tool is called before then.
  tools.answers["team_read_output"] = [&](const json&) { return answer; };
  auto reply = bridge.handleMessage(R"({"id":1,"method":"tools/call","params":{"name":"team_read_output"}})");
  ASSERT_TRUE(reply);
  const json& result = (*reply)["result"];
  EXPECT_EQ(result["isError"], false);
  ASSERT_EQ(result["content"].size(), 1u);
  EXPECT_EQ(result["content"][0]["type"], "text");
  const std::string text = result["content"][0]["text"];
  // The text is itself a JSON document inside a JSON string, so a client has to parse twice to get
  // the values.
  EXPECT_EQ(json::parse(text), answer);
  EXPECT_NE(text.find('\n'), std::string::npos);  // indented
  // Keys come out sorted: `worktree` was given first but is printed after `changedFiles`.
  EXPECT_LT(text.find("\"changedFiles\""), text.find("\"worktree\""));
  EXPECT_NE(text.find("/tmp/loja/a b"), std::string::npos);  // "/" unescaped

  const std::string line = TeamMcpBridge::replyLine(*reply);
  // The one real line break is the last character. Those of the indented text are escaped as \n
  // within the string, so a client reading line by line gets the reply in one piece.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find(R"(\n)"), std::string::npos);
  EXPECT_EQ(line.find(R"(\/)"), std::string::npos);
}

// A screen or a file may hold any bytes: the answer still reaches the client, with U+FFFD in place
// of the invalid ones (in keys too), never a dropped reply or an empty success.
TEST_F(TeamMcpBridgeTest, InvalidUtf8InAnAnswerBecomesReplacementCharacters) {
  // Three kinds of damage: a lone byte before a space, a lead byte followed by "(", and a
  // four-byte sequence cut after two bytes. The cut sequence becomes a single U+FFFD, and the
  // valid characters next to the bad bytes survive.
  tools.answers["team_read_output"] = [](const json&) {
    return json{{"output", "ol\xe1 \xc3(mundo\xf0\x9f"}, {"files", json::array({"a\xffz"})}, {"k\xfe", 1}};
  };
  json result = bridge.callTool("team_read_output", json::object());
  // The failure message uses the replacing handler because a plain dump() throws on invalid UTF-8,
  // which would hide the result it should show.
  ASSERT_EQ(result["isError"], false) << result.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string text = result["content"][0]["text"];
  const json shown = json::parse(text);
  EXPECT_EQ(shown["output"], "ol\xEF\xBF\xBD \xEF\xBF\xBD(mundo\xEF\xBF\xBD");
  EXPECT_EQ(shown["files"][0], "a\xEF\xBF\xBDz");
  EXPECT_EQ(shown["k\xEF\xBF\xBD"], 1);
  // The result goes through the final encoding too, since the line must parse and keep its id.
  const std::string line = TeamMcpBridge::replyLine(TeamMcpBridge::resultResponse(3, result));
  EXPECT_EQ(json::parse(line)["id"], 3);
}

TEST(TeamMcpEncoding, WhatCannotBeEncodedIsNeverASilentSuccess) {
  // Encoding is strict here: an invalid byte gives nullopt, neither an exception nor a repaired
  // string. Replacing bytes happens before, for tool answers and error texts.
  EXPECT_EQ(TeamMcpBridge::jsonString(json{{"a", "\xff"}}), std::nullopt);
  EXPECT_EQ(TeamMcpBridge::jsonString(json{{"a", "b/c"}}), "{\n  \"a\": \"b/c\"\n}");
  // a reply that still cannot be encoded is the internal error for its id
  EXPECT_EQ(
      TeamMcpBridge::replyLine(TeamMcpBridge::resultResponse("r-1", json{{"x", "\xc3"}})),
      R"({"error":{"code":-32603,"message":"Erro interno: a resposta não pôde ser codificada em JSON"},)"
      R"("id":"r-1","jsonrpc":"2.0"})"
      "\n");
  EXPECT_EQ(TeamMcpBridge::toolError("a\xffz"),
            json::parse(R"({"content":[{"type":"text","text":"a\uFFFDz"}],"isError":true})"));
}

TEST(TeamMcpToolList, FiveToolsWithTheirSchemas) {
  struct Expected {
    std::string name;
    // A map, so the order in which a schema lists its properties does not matter.
    std::map<std::string, std::string> types;
    // nullopt demands that the schema has no `required` key at all; an empty list would fail.
    std::optional<std::vector<std::string>> required;
  };
  // Compared by position, so the order of the tools is fixed, as is the order of names within each
  // `required` list.
  std::vector<Expected> expected{
      {"team_list_members", {}, std::nullopt},
      {"team_spawn_member",
       {{"role", "string"},
        {"responsibilities", "string"},
        {"task", "string"},
        {"agent", "string"},
        {"provider", "string"},
        {"model", "string"},
        {"shared_worktree", "boolean"},
        {"depends_on", "string"}},
       std::vector<std::string>{"role", "responsibilities", "task"}},
      {"team_delegate",
       {{"member", "string"}, {"task", "string"}},
       std::vector<std::string>{"member", "task"}},
      {"team_read_output", {{"member", "string"}, {"lines", "integer"}}, std::vector<std::string>{"member"}},
      {"team_stop_member", {{"member", "string"}}, std::vector<std::string>{"member"}},
  };
  const json& tools = TeamMcpBridge::toolSchemas();
  // An assertion that ends the test, because the loop below indexes `tools` by the length of
  // `expected`.
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& tool = tools[i];
    const Expected& want = expected[i];
    // Exactly name, description and inputSchema: a further key on a tool needs a change here.
    EXPECT_EQ(tool.size(), 3u) << want.name;
    EXPECT_EQ(tool["name"], want.name);
    EXPECT_TRUE(tool["description"].is_string() && !tool["description"].get<std::string>().empty());
    const json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object") << want.name;
    ASSERT_TRUE(schema["properties"].is_object()) << want.name;
    std::map<std::string, std::string> types;
    for (const auto& [property, spec] : schema["properties"].items()) {
      // A property holds its type and description and nothing more, so adding a default or a limit
      // to a schema fails here.
      EXPECT_EQ(spec.size(), 2u) << want.name << "." << property;
      EXPECT_TRUE(spec["description"].is_string()) << want.name << "." << property;
      types[property] = spec["type"];
    }
    EXPECT_EQ(types, want.types) << want.name;
    if (want.required) {
      EXPECT_EQ(schema["required"], json(*want.required)) << want.name;
    } else {
      EXPECT_FALSE(schema.contains("required")) << want.name;
    }
  }
  // These texts are compared word for word; the indexes 0, 3 and 4 follow the order of `expected`.
  EXPECT_EQ(
      tools[0]["description"],
      "Lista os membros da equipe atual, seus papéis, agentes, providers, modelos, worktrees, estados e "
      "conexões.");
  EXPECT_EQ(tools[3]["inputSchema"]["properties"]["lines"]["description"],
            "Quantidade de linhas do terminal (padrão 60, máx 300).");
  EXPECT_EQ(tools[4]["description"], "Para a execução de um membro da equipe sem apagar o worktree.");

  // This test has no fixture, and `tools` already names the schemas, so it makes its own stub for
  // the bridge.
  StubTools stub;
  TeamMcpBridge bridge(stub);
  auto listed = bridge.handleMessage(R"({"id":2,"method":"tools/list"})");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["result"], json({{"tools", tools}}));
}

TEST(TeamMcpCommandText, BeginsWithABangOrASlashAfterTrimming) {
  struct Case {
    std::string text;
    bool command;
  };
  // Trimming also takes off the no-break space U+00A0. The sign counts at the start alone: "revise
  // a/b" and "revise!" are ordinary text, as is a text with nothing left after trimming.
  std::vector<Case> cases{{"/compact", true}, {"  /compact", true},  {"\n\t!rm -rf x", true},
                          {"\u00a0/x", true}, {"revise a/b", false}, {"revise!", false},
                          {"", false},        {" \n ", false}};
  for (const auto& c : cases) EXPECT_EQ(isCommandText(c.text), c.command) << c.text;
}

// The read loop over real pipes: lines in any chunking, "\r\n", blank lines, a last line without its
// line break; one reply line per request, in order.
class TeamMcpServe : public ::testing::Test {
 protected:
  // Runs the loop on the test's own thread while two others feed and drain the pipes. A pipe holds
  // a limited amount, so writing a long input before anyone reads, or leaving replies unread,
  // would block for good.
  std::string serve(const std::string& input) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // Closing the write end when the input is used up gives the loop its end of input; without it
    // serve() would go on waiting.
    std::thread writer([&] {
      // small writes, so lines arrive cut at any point
      for (std::size_t at = 0; at < input.size(); at += 7000)
        EXPECT_GT(::write(in[1], input.data() + at, std::min<std::size_t>(7000, input.size() - at)), 0);
      ::close(in[1]);
    });
    // Filled by the reader thread and touched here only after its join, so it needs no lock.
    std::string output;
    std::thread reader([&] {
      char buffer[4096];
      ssize_t n;
      // read() returns 0 once the write end of the reply pipe is closed, which happens after
      // serve() returns. The close therefore has to come before the joins, or the reader would
      // wait forever.
      while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    });
    bridge.serve(in[0], out[1]);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return output;
  }

  // Declared before `bridge`, which is built on it.
  StubTools tools;
  TeamMcpBridge bridge{tools};
};

TEST_F(TeamMcpServe, RepliesComeOneLineEachInRequestOrder) {
  // The blank line gets no reply, while the two unreadable messages get one each, and a bad line
  // does not end the loop.
  EXPECT_EQ(serve("{\"id\":7,\"method\":\"ping\"}\n\n[1]\n{\"id\":3}\n"),
            "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseError + kParseError);
  // Lines of mere whitespace are skipped, "\r" and surrounding blanks are ignored, and the
  // notification stays silent. The last request has no line break and is still answered when the
  // input ends.
  EXPECT_EQ(serve(" \t \n\r\n{\"id\":1,\"method\":\"ping\"}\r\n  {\"method\":\"notifications/initialized\"}\n"
                  "\t{\"id\":2,\"method\":\"ping\"}  "),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // The ids keep their spelling through the loop too, including the lower-case e in 1e30.
  EXPECT_EQ(serve("{\"id\":18446744073709551617,\"method\":\"ping\"}\n{\"id\":1e30,\"method\":\"ping\"}\n"),
            "{\"id\":18446744073709551617,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"id\":1e30,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // Input that ends at once is a normal end, not a parse error.
  EXPECT_EQ(serve(""), "");
}

TEST_F(TeamMcpServe, LongLinesArriveWhole) {
  // Returns the length instead of the text, which proves that the whole task arrived while keeping
  // the replies short.
  tools.answers["team_delegate"] = [](const json& arguments) {
    return json{{"length", arguments["task"].get<std::string>().size()}};
  };
  // At 7000 bytes a write, one such line takes more than 40 writes, so the loop has to gather it
  // from many reads.
  const std::string task(300000, 'x');
  std::string input;
  // Three in a row, so that a write can carry the end of one line and the start of the next;
  // whatever follows the line break must be kept for the next message.
  for (int id = 1; id <= 3; ++id)
    input += R"({"id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"team_delegate","arguments":{"task":")" + task +
             "\"}}}\n";
  std::string output = serve(input);
  std::vector<json> replies;
  std::size_t start = 0;
  // Cuts the output at each line break. Text after the last one would be left out, so an
  // unfinished reply shows up as a wrong count below.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    replies.push_back(json::parse(output.substr(start, end - start)));
  // Prints no more than the first 300 characters on failure.
  ASSERT_EQ(replies.size(), 3u) << output.substr(0, 300);
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(replies[id - 1]["id"], id);
    // The tool's answer sits as JSON text inside the reply, hence the second parse.
    EXPECT_EQ(json::parse(replies[id - 1]["result"]["content"][0]["text"].get<std::string>())["length"],
              300000);
  }
}

}  // namespace
}  // namespace zunta::teams
