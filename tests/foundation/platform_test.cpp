/*
 * Checks the answers that depend on the machine: home and state folders, shell, locales, the
 * running binary, the package manager's install command and whether a session bus can be reached.
 * Where a function takes its environment or file probe as an argument, tables of made-up machines
 * drive it. Where the answer comes from the real system, mostly its form is checked, since the
 * value differs between machines.
 */
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/private_bus.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

TEST(Platform, HomeIsHomeUnlessEmpty) {
  EXPECT_EQ(platform::homeDirectory({{"HOME", "/h"}}), "/h");
  // Without HOME there is still an answer, but it depends on the account, so it serves only as the
  // reference for the empty HOME below.
  const std::string fromPasswd = platform::homeDirectory(Environment{});
  EXPECT_FALSE(fromPasswd.empty());
  EXPECT_EQ(platform::homeDirectory({{"HOME", ""}}), fromPasswd);
}

TEST(Platform, DefaultStateDir) {
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}}), "/h/.local/state/zunta");
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}, {"XDG_STATE_HOME", "/s"}}), "/s/zunta");
  // Relative XDG values are to be ignored.
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}, {"XDG_STATE_HOME", "rel"}}), "/h/.local/state/zunta");
}

TEST(Platform, FallbackShellIsAnAbsolutePath) {
  auto shell = platform::fallbackShell();
  ASSERT_FALSE(shell.empty());
  EXPECT_EQ(shell.front(), '/');
}

TEST(Platform, Locales) {
  EXPECT_TRUE(platform::localeExists("C.UTF-8"));
  EXPECT_TRUE(platform::localeExists(platform::fallbackUTF8Locale()));
  EXPECT_FALSE(platform::localeExists("xx_NOPE.UTF-8"));
  EXPECT_FALSE(platform::localeExists(""));
}

TEST(Platform, OwnExecutableIsThisTestBinary) {
  auto exe = platform::ownExecutable();
  ASSERT_TRUE(exe);
  // Tied to the name of the test binary: renaming the build target breaks this line.
  EXPECT_EQ(exe->filename(), "zunta_foundation_tests");
  EXPECT_TRUE(exe->is_absolute());
}

// The install hint names the package manager the machine has.
TEST(Platform, InstallCommandOfTheSystemsPackageManager) {
  struct Case {
    std::vector<std::string> present;
    std::string command;
  };
  // The order of preference is the function's own, not the list's: brew is listed before apt-get
  // in one case and apt still wins. With no known manager the answer is a phrase instead of a
  // command.
  const Case cases[] = {
      {{"/usr/bin/apt-get"}, "sudo apt install tmux"},
      {{"/usr/bin/dnf", "/usr/bin/yum"}, "sudo dnf install tmux"},
      {{"/usr/bin/pacman"}, "sudo pacman -S tmux"},
      {{"/usr/bin/zypper"}, "sudo zypper install tmux"},
      {{"/sbin/apk"}, "sudo apk add tmux"},
      {{"/home/linuxbrew/.linuxbrew/bin/brew", "/usr/bin/apt-get"}, "sudo apt install tmux"},
      {{"/home/linuxbrew/.linuxbrew/bin/brew"}, "brew install tmux"},
      {{}, "o gerenciador de pacotes do sistema (pacote tmux)"},
  };
  for (const auto& c : cases) {
    // Stands in for the disk: a path exists only if the case lists exactly that string.
    auto exists = [&](const std::string& path) {
      return std::find(c.present.begin(), c.present.end(), path) != c.present.end();
    };
    EXPECT_EQ(platform::installCommand("tmux", exists), c.command);
  }
  // The default probe looks at the real disk, so this runs only where apt-get is present.
  if (std::filesystem::exists("/usr/bin/apt-get")) {
    EXPECT_EQ(platform::installCommand("tmux"), "sudo apt install tmux");
  }
}

TEST(Platform, SessionBusIsReachableOnlyWhereSomethingListens) {
  zunta::testing::PrivateBus bus;
  zunta::testing::TempFolder runtime;
  // Never created, so a socket address pointing here has no listener.
  const std::string none = (runtime / "nada").string();
  // A runtime folder whose "bus" socket has a listener, as systemd makes it.
  const std::string listening = (runtime / "bus").string();
  // Must stay alive through the loop below, as three cases depend on its listener.
  const zunta::testing::ListeningSocket listener(listening);

  struct Case {
    Environment environment;
    bool reachable;
  };
  // An address may list several alternatives separated by semicolons, and one that answers is
  // enough: the dead path followed by the live bus counts as reachable.
  const Case cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, true},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + none}}, false},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + none + ";" + bus.address()}}, true},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + zunta::testing::dbusEscaped(listening)}}, true},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:runtime=yes"}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
       true},
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:tmpdir=/tmp"}}, false},
      {{{"DBUS_SESSION_BUS_ADDRESS", "tcp:host=localhost,port=1"}}, true},  // left to the library
      {{{"XDG_RUNTIME_DIR", runtime.path().string()}}, true},
      {{{"XDG_RUNTIME_DIR", none}}, false},
      {{{"XDG_RUNTIME_DIR", none}, {"DISPLAY", ":0"}}, true},  // X11 can still start a bus
      {{}, false},
  };
  // The failure text shows the first variable in map order; the empty environment is handled apart
  // because its begin() must not be dereferenced.
  for (const auto& c : cases)
    EXPECT_EQ(platform::sessionBusReachable(c.environment), c.reachable)
        << (c.environment.empty() ? "" : c.environment.begin()->first + "=" + c.environment.begin()->second);
}

}  // namespace
}  // namespace zunta::foundation
