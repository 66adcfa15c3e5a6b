#include "session/usage_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "session/session_lifecycle.h"
#include "session/status_machine.h"
#include "session/transcript_fixture.h"

namespace zunta::session {
namespace {

using namespace std::chrono_literals;
using std::string;

using testing::assistantLine;

// A session whose Claude Code transcript the test writes, as the agent would.
class UsageFollowerTest : public testing::TranscriptFixture {
 protected:
  void SetUp() override {
    TranscriptFixture::SetUp();
    status().setNativeId(session.id, "conv-1");
  }

  bool rowsBecome(int64_t count, std::chrono::milliseconds bound = 3s) {
    return zunta::testing::eventually([&] { return usageRows() == count; }, bound, 10ms);
  }
  static UsageFollowTiming fast() { return {.poll = 20ms, .quiet = 60ms, .longest = 300ms, .lookup = 100ms}; }
};

// Each reply becomes a row while the agent runs, without a hook; the transcript may appear later.
TEST_F(UsageFollowerTest, ARowFollowsEachReplyAsItIsWritten) {
  UsageFollower follower(*service, session.id, fast());
  follower.start();
  std::this_thread::sleep_for(150ms);  // no transcript yet: nothing to do
  appendTranscript("conv-1", assistantLine("msg_1", 10, 5));
  EXPECT_TRUE(rowsBecome(1));
  appendTranscript("conv-1", assistantLine("msg_2", 10, 6));
  EXPECT_TRUE(rowsBecome(2));
  follower.stop();
}

// A file that keeps growing is still collected within the longest wait, not only once it is quiet.
TEST_F(UsageFollowerTest, AContinuousBurstIsCollectedWithinTheLongestWait) {
  UsageFollower follower(*service, session.id, fast());
  follower.start();
  appendTranscript("conv-1", assistantLine("msg_1", 10, 5));
  bool seen = false;
  for (int i = 0; i < 60 && !seen; ++i) {  // a line every 15 ms, quicker than the quiet time
    appendTranscript("conv-1", "{\"type\":\"progress\"}\n");
    std::this_thread::sleep_for(15ms);
    seen = usageRows() == 1;
  }
  EXPECT_TRUE(seen);
  follower.stop();
}

// What the agent wrote last is collected by stop; a new conversation id of the session is followed.
TEST_F(UsageFollowerTest, StopCollectsTheLastReplyAndANewConversationIsFollowed) {
  UsageFollowTiming slow{.poll = 10s};
  UsageFollower follower(*service, session.id, slow);
  follower.start();
  appendTranscript("conv-1", assistantLine("msg_1", 10, 5));
  follower.stop();
  EXPECT_EQ(usageRows(), 1);

  UsageFollower second(*service, session.id, fast());
  second.start();
  status().setNativeId(session.id, "conv-2");
  appendTranscript("conv-2", assistantLine("msg_9", 10, 7));
  EXPECT_TRUE(rowsBecome(2));
  second.stop();
  // Collections that overlap store each reply once.
  collectSessionUsage(*service, session.id);
  EXPECT_EQ(usageRows(), 2);
}

// Stopping a session accounts what its agent wrote after the last turn-end hook.
TEST_F(UsageFollowerTest, StoppingASessionCollectsItsUsageFirst) {
  appendTranscript("conv-1", assistantLine("msg_1", 10, 5));
  appendTranscript("conv-1", assistantLine("msg_2", 10, 6));
  lifecycle().stop(session.id);
  EXPECT_EQ(usageRows(), 2);
  EXPECT_EQ(reload(session.id).status, store::SessionStatus::stopped);
}

}  // namespace
}  // namespace zunta::session
