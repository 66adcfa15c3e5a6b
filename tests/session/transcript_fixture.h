#pragma once
// A session of a repository, made but not started, whose Claude Code transcripts the test writes as
// the agent would, under a CLAUDE_CONFIG_DIR of the test's own.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {

// One reply of the assistant, with its token counts, as a transcript line.
inline std::string assistantLine(const std::string& id, int input, int output) {
  return R"({"type":"assistant","timestamp":"2026-03-01T10:00:00.000Z","message":{"id":")" + id +
         R"(","model":"claude-sonnet-4-5","role":"assistant","content":[{"type":"text","text":"ok"}],)"
         R"("usage":{"input_tokens":)" +
         std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) +
         R"(,"cache_read_input_tokens":0,"cache_creation_input_tokens":0}}})" + "\n";
}

class TranscriptFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    env->set("CLAUDE_CONFIG_DIR", (root / "claude").string());
    repo = makeRepository("repo");
    auto r = request(project(repo), "corrigir login");
    r.startNow = false;
    session = lifecycle().create(r);
  }

  // Appends `text` to the transcript of the conversation.
  void appendTranscript(const std::string& conversation, const std::string& text) {
    auto folder = root / "claude" / "projects" / "-repo";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (conversation + ".jsonl"), std::ios::app) << text;
  }
  int64_t usageRows() {
    return store().read([&](store::ReadTransaction& tx) {
      auto row = tx.queryOne("SELECT COUNT(*) AS n FROM usage WHERE sessionId = ?", {session.id});
      return row ? row->integer("n").value_or(0) : int64_t{0};
    });
  }

  std::string repo;
  store::Session session;
};

}  // namespace zunta::session::testing
