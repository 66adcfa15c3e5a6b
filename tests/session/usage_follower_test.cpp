#include "session/usage_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "session/session_fixture.h"
#include "store/transaction.h"

namespace zunta::session {
namespace {

using namespace std::chrono_literals;
using std::string;

string reply(const string& id, int output) {
  return R"({"type":"assistant","timestamp":"2026-03-01T10:00:00.000Z","message":{"id":")" + id +
         R"(","model":"claude-sonnet-4-5","role":"assistant","content":[{"type":"text","text":"ok"}],)"
         R"("usage":{"input_tokens":10,"output_tokens":)" +
         std::to_string(output) + R"(,"cache_read_input_tokens":0,"cache_creation_input_tokens":0}}})" + "\n";
}

// A session whose Claude Code transcript the test writes, as the agent would.
class UsageFollowerTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    env->set("CLAUDE_CONFIG_DIR", (root / "claude").string());
    auto r = request(project(makeRepository("repo")), "corrigir login");
    r.startNow = false;
    session = service->lifecycle().create(r);
    service->status().setNativeId(session.id, "conv-1");
  }

  void append(const string& text, const string& conversation = "conv-1") {
    auto folder = root / "claude" / "projects" / "-repo";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (conversation + ".jsonl"), std::ios::app) << text;
  }
  int64_t rows() {
    return service->store().read([&](store::ReadTransaction& tx) {
      auto row = tx.queryOne("SELECT COUNT(*) AS n FROM usage WHERE sessionId = ?", {session.id});
      return row ? row->integer("n").value_or(0) : int64_t{0};
    });
  }
  bool rowsBecome(int64_t count, std::chrono::milliseconds bound = 3s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      if (rows() == count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return rows() == count;
  }
  static UsageFollowTiming fast() { return {.poll = 20ms, .quiet = 60ms, .longest = 300ms, .lookup = 100ms}; }

  store::Session session;
};

// Each reply becomes a row while the agent runs, without a hook; the transcript may appear later.
TEST_F(UsageFollowerTest, ARowFollowsEachReplyAsItIsWritten) {
  UsageFollower follower(*service, session.id, fast());
  follower.start();
  std::this_thread::sleep_for(150ms);  // no transcript yet: nothing to do
  append(reply("msg_1", 5));
  EXPECT_TRUE(rowsBecome(1));
  append(reply("msg_2", 6));
  EXPECT_TRUE(rowsBecome(2));
  follower.stop();
}

// A file that keeps growing is still collected within the longest wait, not only once it is quiet.
TEST_F(UsageFollowerTest, AContinuousBurstIsCollectedWithinTheLongestWait) {
  UsageFollower follower(*service, session.id, fast());
  follower.start();
  append(reply("msg_1", 5));
  bool seen = false;
  for (int i = 0; i < 60 && !seen; ++i) {  // a line every 15 ms, quicker than the quiet time
    append("{\"type\":\"progress\"}\n");
    std::this_thread::sleep_for(15ms);
    seen = rows() == 1;
  }
  EXPECT_TRUE(seen);
  follower.stop();
}

// What the agent wrote last is collected by stop; a new conversation id of the session is followed.
TEST_F(UsageFollowerTest, StopCollectsTheLastReplyAndANewConversationIsFollowed) {
  UsageFollowTiming slow{.poll = 10s};
  UsageFollower follower(*service, session.id, slow);
  follower.start();
  append(reply("msg_1", 5));
  follower.stop();
  EXPECT_EQ(rows(), 1);

  UsageFollower second(*service, session.id, fast());
  second.start();
  service->status().setNativeId(session.id, "conv-2");
  append(reply("msg_9", 7), "conv-2");
  EXPECT_TRUE(rowsBecome(2));
  second.stop();
  // Collections that overlap store each reply once.
  collectSessionUsage(*service, session.id);
  EXPECT_EQ(rows(), 2);
}

// Stopping a session accounts what its agent wrote after the last turn-end hook.
TEST_F(UsageFollowerTest, StoppingASessionCollectsItsUsageFirst) {
  append(reply("msg_1", 5));
  append(reply("msg_2", 6));
  service->lifecycle().stop(session.id);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(reload(session.id).status, store::SessionStatus::stopped);
}

}  // namespace
}  // namespace zunta::session
