// `zunta msg` of texts of each length that typing treats apart (paragraphs of 260 and 600 characters,
// up to 40, up to 120, several lines) to a running agent: each is submitted, reaches the model
// whole and is answered, and no Enter is left over to start another turn. Codex takes an Enter close
// behind a long run of typed keys as a line break of the text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

struct MessagedAgent {
  std::string id;
  std::vector<std::string> options;  // provider and model
  std::string endpoint;
};

std::ostream& operator<<(std::ostream& out, const MessagedAgent& agent) {
  return out << agent.id;
}

class MessagesOfEveryLength : public RealAgentTest, public ::testing::WithParamInterface<MessagedAgent> {
 protected:
  // Requests to the agent's model endpoint.
  int turns() const { return requestsWith(GetParam().endpoint, ""); }
  // Whether a turn has gone from working to idle since the session's first `seen` status events.
  bool answeredSince(const std::string& id, std::size_t seen) const {
    const std::vector<std::string> events = statusEvents(id);
    bool worked = false;
    for (std::size_t i = seen; i < events.size(); ++i) {
      const std::string s = events[i].substr(events[i].find(':') + 1);
      if (s == "working") worked = true;
      if (worked && s == "idle") return status(id) == "idle";
    }
    return false;
  }
};

TEST_P(MessagesOfEveryLength, EachIsSubmittedWholeAndNothingMore) {
  const MessagedAgent& agent = GetParam();
  const std::string id = newTrustedSession(agent.id, agent.options);
  ASSERT_FALSE(id.empty());
  const std::string shortId = id.substr(0, 8);

  // The long ones first: Codex, just started, takes an Enter behind them for a line break most often.
  auto paragraph = [](const std::string& marker, std::size_t size) {
    std::string text = marker + " diga oi depois de ler isto:";
    while (text.size() < size) text += " revise os testes do login";
    text.resize(size);
    return std::pair{marker, text};
  };
  const std::vector<std::pair<std::string, std::string>> messages{
      paragraph("zunta-paragrafo", 260),
      paragraph("zunta-dois-paragrafos", 600),
      {"zunta-curta", "zunta-curta diga oi"},
      {"zunta-media", "zunta-media diga oi depois de ler isto: revise os testes do login e do cadastro"},
      {"zunta-linhas", "zunta-linhas primeira linha\nsegunda linha, diga oi"},
  };
  for (const auto& [marker, text] : messages) {
    const std::string what = agent.id + ": msg de " + std::to_string(text.size()) + " caracteres";
    const std::size_t seen = statusEvents(id).size();
    auto sent = zunta({"msg", shortId, text});
    ASSERT_EQ(sent.status, 0) << sent.err << "\n" << pane(id);
    ASSERT_TRUE(step(
        what + " -> modelo", [&] { return requestsWith(agent.endpoint, marker) > 0; }, 30s))
        << pane(id);
    // Whole, as one text: the JSON form of it, without its quotes.
    const std::string whole = nlohmann::json(text).dump();
    EXPECT_GT(requestsWith(agent.endpoint, whole.substr(1, whole.size() - 2)), 0) << what << "\n" << pane(id);
    ASSERT_TRUE(step(
        what + " -> resposta -> ocioso", [&] { return answeredSince(id, seen); }, 60s))
        << ::testing::PrintToString(statusEvents(id)) << "\n"
        << pane(id);
  }
  // An Enter pressed again after a text that was already taken would submit what stands in the input
  // line, a suggestion say.
  const int asked = turns();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(turns(), asked) << pane(id);
  EXPECT_EQ(status(id), "idle") << pane(id);
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Tier, MessagesOfEveryLength,
                         ::testing::Values(MessagedAgent{"codex", {}, "/v1/responses"},
                                           MessagedAgent{"claude", {}, "/v1/messages"},
                                           MessagedAgent{
                                               "gemini",
                                               {"-p", "google-gemini", "-m", "gemini-stand-in"},
                                               "/v1beta/models/gemini-stand-in:streamGenerateContent"}),
                         [](const ::testing::TestParamInfo<MessagedAgent>& info) { return info.param.id; });

}  // namespace
}  // namespace zunta::testing
