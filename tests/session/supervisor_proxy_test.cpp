// The compressor proxy as a real process: port, readiness, log, process group, clean-up on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "foundation/zunta_error.h"
#include "session/compressor_proxy.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using namespace std::chrono_literals;
using zunta::testing::eventually;
using zunta::testing::fakeProxy;
using zunta::testing::processGone;
using zunta::testing::readText;
using zunta::testing::ScopedEnv;
using zunta::testing::TempFolder;

// Allows up to 5 s, since a signalled process takes a moment to go and a helper is not the test's
// own child to wait for.
bool eventuallyGone(pid_t pid) {
  return eventually([&] { return processGone(pid); }, 5s, 50ms);
}

// The proxy's pid and its helper's, once it has written both.
std::vector<pid_t> readPids(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  eventually(
      [&] {
        // Each try reads the whole file again, so the pids of the previous try have to go or they
        // would be counted twice.
        pids.clear();
        std::string text = readText(file);
        // Takes only lines that already end in a newline. With "123\n45" in the file it reads 123
        // and leaves 45 for a later try, because more digits may still be coming.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
          pids.push_back(std::stoi(text.substr(start, end - start)));
        return pids.size() >= 2;
      },
      5s, 50ms);
  // May hold fewer than two if the time ran out, so callers check the size before indexing.
  return pids;
}

class CompressorProxyProcess : public ::testing::Test {
 protected:
  // Builds a plan in which "{port}" appears in the agent's arguments, the agent's environment and
  // the proxy's arguments, so that a start has to fill in the same port in all three. Real
  // intervals are shortened to keep the cases quick.
  CompressorProxyProcess() {
    paths.configDir = folder / "config";
    paths.stateDir = folder / "state";
    pidsFile = folder / "proxy.pids";
    // The fake proxy is a separate process and learns from the environment where to write its
    // pids.
    env.set("FAKE_PROXY_PIDS", pidsFile.string());
    plan.argv = {"fake-agent", "--base-url", "http://127.0.0.1:{port}"};
    plan.env.emplace("AGENT_URL", foundation::SecretValue::literal("http://127.0.0.1:{port}/v1"));
    plan.proxy = ProxyLaunch{"fake",
                             "Proxy Falso",
                             {fakeProxy(), "--port", "{port}", "--stats", "{stats}"},
                             {{"FAKE_PROXY_EXTRA", "1"}},
                             "pip install proxy-falso"};
    timing.readiness = 3s;
    timing.poll = 50ms;
    timing.stopPoll = 20ms;
    timing.stopPolls = 10;
  }
  // Named after "s-1", the session id that the cases pass to startCompressorProxy.
  std::string log() const { return (paths.runDir() / "s-1.proxy.log").string(); }

  // Declared first and so destroyed last, after the members that refer to paths inside it.
  TempFolder folder;
  ScopedEnv env;
  foundation::ZuntaPaths paths;
  std::filesystem::path pidsFile;
  LaunchPlan plan;
  ProxyTiming timing;
};

TEST_F(CompressorProxyProcess, FreePortsComeFromTheSystem) {
  auto first = freeLoopbackPort();
  ASSERT_TRUE(first);
  EXPECT_GT(*first, 0);
  EXPECT_LT(*first, 65536);
}

TEST_F(CompressorProxyProcess, ALateProxyIsFoundReadyAndThePortFilledIn) {
  // Less than the 3 s of readiness set by the fixture, so the proxy is late but still in time.
  env.set("FAKE_PROXY_DELAY", "0.6");
  const auto started = std::chrono::steady_clock::now();
  StartedProxy proxy = startCompressorProxy(plan, "s-1", paths, zunta::testing::host(), timing);
  // Returning sooner would mean that the start did not wait for the port to answer, and the agent
  // would find nobody there.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  ASSERT_GT(proxy.pid, 0);
  EXPECT_EQ(supervisorProxyPid.load(), proxy.pid);
  EXPECT_EQ(::getpgid(proxy.pid), proxy.pid);  // a group of its own

  // The returned plan is the filled-in one: index 2 is the value after "--port" and index 4 the
  // one after "--stats". The fixture's own plan was only the template.
  const std::string port = proxy.plan.proxy->argv[2];
  EXPECT_EQ(proxy.plan.argv[2], "http://127.0.0.1:" + port);
  EXPECT_EQ(proxy.plan.env.at("AGENT_URL").text(), "http://127.0.0.1:" + port + "/v1");
  EXPECT_EQ(proxy.plan.proxy->argv[4], paths.compressorStatsFile("s-1").string());
  EXPECT_NE(readText(log()).find("fake proxy: --port " + port + " --stats "), std::string::npos)
      << readText(log());
  // Masked to the permission bits and compared exactly: the owner may read and write, and nobody
  // else has access.
  EXPECT_EQ(std::filesystem::status(log()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto pids = readPids(pidsFile);
  ASSERT_EQ(pids.size(), 2u);
  stopCompressorProxy(proxy.pid, timing);
  EXPECT_EQ(supervisorProxyPid.load(), 0);
  EXPECT_TRUE(eventuallyGone(pids[0]));
  EXPECT_TRUE(eventuallyGone(pids[1]));  // the helper in its group too
}

TEST_F(CompressorProxyProcess, FailuresLeaveNothingRunning) {
  struct Case {
    std::string mode;
    std::string message;
  };
  const std::vector<Case> cases{
      {"exit", "o compressor Proxy Falso saiu ao iniciar. Log: " + log()},
      {"never", "não abriu a porta"},
      {"stubborn", "não abriu a porta"},
  };
  // Short, so that the modes which never open the port fail quickly. It also explains the "em 0 s"
  // below: 700 ms in whole seconds is 0.
  timing.readiness = 700ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Otherwise readPids could return the pids of the previous mode, which are already gone, and
    // the checks would pass for the wrong processes.
    std::filesystem::remove(pidsFile);
    env.set("FAKE_PROXY_MODE", c.mode);
    try {
      startCompressorProxy(plan, "s-1", paths, zunta::testing::host(), timing);
      ADD_FAILURE() << "started";
    } catch (const foundation::ZuntaError& error) {
      EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      // In mode "exit" the proxy ends by itself, so the message gives no waiting time and the pids
      // are not looked at.
      if (c.mode != "exit") {
        EXPECT_NE(std::string(error.what()).find(" em 0 s. Log: " + log()), std::string::npos)
            << error.what();
        auto pids = readPids(pidsFile);
        ASSERT_EQ(pids.size(), 2u);
        EXPECT_TRUE(processGone(pids[0]));  // stopped and reaped before the error
        EXPECT_TRUE(eventuallyGone(pids[1]));
      }
    }
    // A failed start has to clear the shared pid too, or a later SIGTERM could signal a group that
    // is no longer the proxy's.
    EXPECT_EQ(supervisorProxyPid.load(), 0);
  }
  // The log outlives the failure, as the error messages send the user to it.
  EXPECT_NE(readText(log()).find("fake proxy:"), std::string::npos);
}

TEST_F(CompressorProxyProcess, MissingProgramNamesItsInstallCommand) {
  plan.proxy->argv[0] = "proxy-falso-que-nao-existe";
  try {
    startCompressorProxy(plan, "s-1", paths, zunta::testing::host(), timing);
    ADD_FAILURE() << "started";
  } catch (const foundation::ZuntaError& error) {
    EXPECT_STREQ(error.what(),
                 "proxy-falso-que-nao-existe (compressor Proxy Falso) não encontrado no PATH.\n"
                 "Instalar: pip install proxy-falso");
  }
  stopCompressorProxy(0, timing);  // nothing to stop, nothing signalled
}

// Runs the supervisor's part in a forked child, because the SIGTERM under test ends the whole
// process and would take the test runner with it.
TEST_F(CompressorProxyProcess, TermEndsTheSupervisorWith129AndTakesTheGroupAlong) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An exception must not climb into gtest inside the child, which would go on as a second test
    // run. Code 3 is told apart from the expected 129.
    try {
      startCompressorProxy(plan, "s-1", paths, zunta::testing::host(), timing);
    } catch (...) {
      ::_exit(3);
    }
    // Stays alive until the signal comes; pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
  }
  // The proxy was started in the child, so the parent knows its pid only through the file.
  auto pids = readPids(pidsFile);
  ASSERT_EQ(pids.size(), 2u);
  // Ready once the port answers; then the pane goes away under the supervisor.
  eventually([&] { return readText(log()).find("listening") != std::string::npos; }, 5s, 50ms);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child has to exit by itself after the clean-up. Being killed by the signal would mean that
  // nothing had handled it.
  ASSERT_TRUE(WIFEXITED(status));
  // A fixed code, not derived from the signal: 128 + 15 would be 143.
  EXPECT_EQ(WEXITSTATUS(status), 129);
  EXPECT_TRUE(eventuallyGone(pids[0]));
  EXPECT_TRUE(eventuallyGone(pids[1]));
}

}  // namespace
}  // namespace zunta::session
