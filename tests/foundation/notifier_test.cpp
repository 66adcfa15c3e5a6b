/*
 * Checks two ways of telling others that something changed: a signal on the session bus for
 * programs that watch, and a desktop notification for the user. Both run on private buses, with
 * counters, a recording server or a script in place of notify-send at the receiving end. The
 * notification goes to the service on the bus if there is one, otherwise to that script, and is
 * held back while the companion app runs. Failures to deliver must not reach the caller.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/change_notifier.h"
#include "foundation/user_notifier.h"
#include "host_fixtures.h"
#include "support/notification_recorder.h"
#include "support/private_bus.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

using zunta::testing::dbusEscaped;
using zunta::testing::eventually;
using zunta::testing::NotificationRecorder;
using zunta::testing::PrivateBus;
using zunta::testing::readText;
using zunta::testing::writeText;

TEST(ChangeNotifier, EveryLiveBoxSeesEveryPost) {
  PrivateBus bus;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  auto one = ChangeNotifier::observe([&] { ++first; }, bus.address());
  auto two = ChangeNotifier::observe([&] { ++second; }, bus.address());
  ASSERT_TRUE(one && two);

  ChangeNotifier::post(bus.address());
  EXPECT_TRUE(eventually([&] { return first == 1 && second == 1; }));

  // Another process posting the same signal.
  Shell::Options options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  auto sent = Shell::run(zunta::testing::host(), "/usr/bin/dbus-send",
                         {"--session", "--type=signal", "/io/zunta/Zunta", ChangeNotifier::name}, options);
  ASSERT_TRUE(sent.ok()) << sent.err;
  EXPECT_TRUE(eventually([&] { return first == 2 && second == 2; }));

  // Dropping the box ends the observation. Waiting for second to reach 3 shows that the signal has
  // gone out, and the pause gives a stray call to first time to show up.
  one.reset();
  ChangeNotifier::post(bus.address());
  EXPECT_TRUE(eventually([&] { return second == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(first, 2);
}

// Each address form reaches the bus once; a bus that refuses to authenticate us as the user on the
// socket still gets the signal, through the library.
TEST(ChangeNotifier, EveryPostReachesTheBusOnce) {
  zunta::testing::TempFolder folder;
  const std::string nowhere = "unix:path=" + dbusEscaped((folder / "none").string());
  PrivateBus plain(PrivateBus::Services::none);
  PrivateBus anonymous(PrivateBus::Services::none, PrivateBus::Authentication::anonymous);
  struct Case {
    const PrivateBus& bus;
    std::string address;
  };
  // A bus address can list several, parted by semicolons and tried in order. The third case cuts
  // off the guid part; without one, find gives npos and the whole address stays.
  const Case cases[] = {
      {plain, plain.address()},
      {plain, nowhere + ";" + plain.address()},  // the next address when the first does not answer
      {plain, plain.address().substr(0, plain.address().find(",guid="))},
      {anonymous, anonymous.address()},
  };
  for (const auto& c : cases) {
    std::atomic<int> seen{0};
    auto box = ChangeNotifier::observe([&] { ++seen; }, c.bus.address());
    ASSERT_TRUE(box);
    ChangeNotifier::post(c.address);
    EXPECT_TRUE(eventually([&] { return seen >= 1; })) << c.address;
    // Seeing one call isn't enough: a second copy, sent by another route, would arrive in this
    // pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen, 1) << c.address;
  }
}

TEST(ChangeNotifier, WithoutABusNothingHappens) {
  zunta::testing::TempFolder folder;
  std::string nowhere = "unix:path=" + dbusEscaped((folder / "none").string());
  EXPECT_NO_THROW(ChangeNotifier::post(nowhere));
  // Observing without a bus gives a null pointer, so a caller has to check the result before
  // counting on signals.
  EXPECT_EQ(ChangeNotifier::observe([] {}, nowhere), nullptr);
  EXPECT_NO_THROW(ChangeNotifier::post(std::nullopt));
  EXPECT_EQ(ChangeNotifier::observe([] {}, std::nullopt), nullptr);
}

TEST(ChangeNotifier, TheSessionBusIsTheEnvironmentsAndNeverAnAutolaunch) {
  zunta::testing::TempFolder runtime;
  zunta::testing::TempFolder empty;
  // A runtime folder whose "bus" is a socket; its path holds a blank and a quote.
  const std::string socketPath = (runtime / "bus").string();
  const zunta::testing::ListeningSocket listener(socketPath);

  // The address variable wins over the runtime folder, and an empty one counts as unset. One
  // autolaunch entry rejects the whole list, even after a usable address.
  const struct {
    Environment environment;
    std::optional<std::string> address;
  } cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/a"}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
       "unix:path=/run/a"},
      {{{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}}, std::nullopt},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/a;autolaunch:"}}, std::nullopt},
      {{{"XDG_RUNTIME_DIR", runtime.path().string()}}, "unix:path=" + dbusEscaped(socketPath)},
      {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
       "unix:path=" + dbusEscaped(socketPath)},
      {{{"XDG_RUNTIME_DIR", empty.path().string()}}, std::nullopt},  // no socket there
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
    EXPECT_EQ(ChangeNotifier::sessionBusAddress(c.environment), c.address) << shown;
  }
}

class UserNotifierTest : public ::testing::Test {
 protected:
  UserNotifierTest() {
    paths.configDir = folder / "config";
    paths.stateDir = folder / "state";
    std::filesystem::create_directories(paths.stateDir);
    // Records its arguments one per line in <folder>/notify.log.
    writeText(fakeNotifySend,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
              "\"${0%/bin/notify-send}/notify.log\"\n",
              true);
  }

  void appPid(const std::string& text) { writeText(paths.stateDir / "app.pid", text); }
  UserNotifier::Delivery delivery() const { return {bus.address(), fakeNotifySend.string()}; }

  zunta::testing::TempFolder folder;
  ZuntaPaths paths;
  // The script finds its log by cutting /bin/notify-send off its own path, so it has to stay in a
  // folder named bin directly under the one that holds the log.
  std::filesystem::path fakeNotifySend = folder / "bin" / "notify-send";
  std::filesystem::path log = folder / "notify.log";
  PrivateBus bus;  // without a notification server: the fallback is used
};

TEST_F(UserNotifierTest, CompanionAppIsRunningOnlyForALivingPositivePid) {
  // Makes a pid that existed and is now gone. The child leaves by _exit, so it doesn't run the
  // test program's exit handlers, and waitpid reaps it, as a zombie would still count as a
  // process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  std::string self = std::to_string(::getpid());
  struct Case {
    std::optional<std::string> contents;
    bool running;
  };
  // Blanks around the number and a plus sign are accepted; trailing letters, zero, negative
  // numbers and one too large for a pid are not.
  for (const auto& c : std::vector<Case>{{std::nullopt, false},
                                         {"", false},
                                         {"abc", false},
                                         {self + "\n", true},
                                         {"  +" + self + " \n", true},
                                         {self + "x", false},
                                         {"0", false},
                                         {"-1", false},
                                         {"99999999999", false},
                                         {std::to_string(child), false}}) {
    std::filesystem::remove(paths.stateDir / "app.pid");
    if (c.contents) appPid(*c.contents);
    EXPECT_EQ(UserNotifier::appIsRunning(paths), c.running) << c.contents.value_or("(no file)");
  }
}

TEST_F(UserNotifierTest, FallsBackToNotifySendWithTheTextsAsTheyAre) {
  UserNotifier::notify("-Sessão \"x\"", "pronta \\ para\nrevisão $HOME", paths, zunta::testing::host(),
                       delivery());
  // The -- keeps a title that begins with a hyphen from being read as an option. The line feed in
  // the body is why it fills two lines of the log.
  EXPECT_EQ(readText(log), "--\n-Sessão \"x\"\npronta \\ para\nrevisão $HOME\n");
}

TEST_F(UserNotifierTest, UsesTheNotificationServiceWhenThereIsOne) {
  NotificationRecorder server(bus.address());
  UserNotifier::notify("Sessão pronta", "corpo \"x\" \\ <b>", paths, zunta::testing::host(), delivery());
  EXPECT_EQ(server.received(), std::vector<std::string>{"Sessão pronta|corpo \"x\" \\ <b>"});
  EXPECT_EQ(readText(log), "");  // no fallback
  // The test's own pid stands for a running app, so the second notification is dropped and the
  // count stays at 1.
  appPid(std::to_string(::getpid()));
  UserNotifier::notify("t", "b", paths, zunta::testing::host(), delivery());
  EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(UserNotifierTest, SilentWhileTheCompanionAppRuns) {
  appPid(std::to_string(::getpid()) + "\n");
  UserNotifier::notify("t", "b", paths, zunta::testing::host(), delivery());
  // Zero is no valid pid, so the second notification goes out; finding t2 alone in the log proves
  // both halves at once.
  appPid("0");
  UserNotifier::notify("t2", "b2", paths, zunta::testing::host(), delivery());
  EXPECT_EQ(readText(log), "--\nt2\nb2\n");
}

TEST_F(UserNotifierTest, FailuresAreIgnored) {
  EXPECT_NO_THROW(UserNotifier::notify("t", "b", paths, zunta::testing::host(),
                                       {bus.address(), (folder / "missing").string()}));
  // There is no server on this bus, so both calls get as far as the program: first a missing one,
  // then one that exits with 3.
  writeText(fakeNotifySend, "#!/bin/sh\necho falhou >&2\nexit 3\n", true);
  EXPECT_NO_THROW(UserNotifier::notify("t", "b", paths, zunta::testing::host(), delivery()));
}

}  // namespace
}  // namespace zunta::foundation
