#include "foundation/tmux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "foundation/platform.h"
#include "foundation/terminal_mode.h"
#include "foundation/zunta_error.h"
#include "host_fixtures.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

namespace fs = std::filesystem;
using zunta::testing::eventually;
using zunta::testing::readText;

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A private tmux server; the driver sees it through TMUX_TMPDIR in this process's environment.
class TmuxTest : public ::testing::Test {
 protected:
  TmuxTest() {
    env.set("TMUX_TMPDIR", server.tmpdir().string()).unset("TMUX").unset("TMUX_PANE");
    Tmux::Timing fast;
    fast.pasted = fast.typed = fast.typedLong = std::chrono::milliseconds(60);
    fast.retryCapture = fast.retryEnter = std::chrono::milliseconds(60);
    tmux.setTiming(fast);
  }

  // A pane whose terminal is raw, so every byte typed lands in `out` unchanged. With `echo` the
  // typed text also stays visible on the screen, as in an agent's prompt.
  void startRecorder(const std::string& name, bool echo = false) {
    std::string script = std::string("stty raw ") + (echo ? "" : "-echo") + "; exec cat > out";
    tmux.newSession(name, work.path().string(), {"/bin/sh", "-c", script});
    ASSERT_TRUE(eventually([&] { return tmux.foregroundCommand(name) == "cat"; }));
  }

  // A full-screen agent's terminal: raw, with bracketed paste asked for, every byte logged in `out`.
  void startPasteRecorder(const std::string& name) {
    tmux.newSession(name, work.path().string(),
                    {"/bin/sh", "-c", "stty raw -echo; printf '\\033[?2004hpronto'; exec cat > out"});
    // Once the word shows, tmux has read the request before it.
    ASSERT_TRUE(eventually([&] {
      return tmux.foregroundCommand(name) == "cat" &&
             tmux.capture(name, 0).find("pronto") != std::string::npos;
    }));
  }

  std::string output() const { return readText(work / "out"); }

  zunta::testing::TmuxServer server;
  zunta::testing::ScopedEnv env;
  zunta::testing::TempFolder work;
  Tmux tmux = zunta::testing::tmuxDriver();
};

TEST_F(TmuxTest, LiteralTextArrivesExactly) {
  startRecorder("s1");
  // Each would be read by tmux as an option, a key name or a command separator.
  std::vector<std::string> texts{"-R", "fim;", ";", "-h x", "a\\;", "Enter", "ação ✓ \"q\" 'x' $HOME"};
  std::string expected;
  for (const auto& text : texts) {
    tmux.send("s1", text, false);
    expected += text;
  }
  EXPECT_TRUE(eventually([&] { return output() == expected; })) << output();
  tmux.send("s1", "linha", true);
  expected += "linha\r";
  EXPECT_TRUE(eventually([&] { return output() == expected; })) << output();
}

TEST_F(TmuxTest, LongTextIsPastedWhole) {
  startRecorder("longo");
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 64 * 1024) text += static_cast<char>(' ' + random() % 95);
  text.back() = ';';
  tmux.send("longo", text, false);
  EXPECT_TRUE(eventually([&] { return output().size() >= text.size(); }, std::chrono::seconds(10)));
  EXPECT_EQ(output(), text);
  // The buffer is gone after the paste.
  EXPECT_EQ(server.tmux({"list-buffers"}).out, "");
}

TEST_F(TmuxTest, SessionsAreMatchedByWholeName) {
  EXPECT_TRUE(tmux.listSessions().empty());  // no server yet
  EXPECT_FALSE(tmux.hasSession("abc"));
  tmux.newSession("abcd", work.path().string(), {"sleep", "30"});
  EXPECT_FALSE(tmux.hasSession("abc"));
  EXPECT_TRUE(tmux.hasSession("abcd"));
  EXPECT_EQ(tmux.listSessions(), std::vector<std::string>{"abcd"});
  EXPECT_EQ(tmux.foregroundCommand("abc"), std::nullopt);
  EXPECT_TRUE(tmux.paneTitle("abcd").has_value());
  EXPECT_NO_THROW(tmux.kill("abc"));
  EXPECT_TRUE(tmux.hasSession("abcd"));
  tmux.kill("abcd");
  EXPECT_FALSE(tmux.hasSession("abcd"));
}

TEST_F(TmuxTest, NewSessionPassesEnvironmentAndSetsOptions) {
  // The options ride in the same run of tmux: arguments that end in ";" stay whole.
  tmux.newSession(
      "env", work.path().string(),
      {"/bin/sh", "-c", "printf '%s|%s|%s|%s' \"$A\" \"$B\" \"$PWD\" \"$0\" > env.txt; sleep 30", "fim;"},
      {{"B", "2;"}, {"A", "um dois"}});
  EXPECT_TRUE(eventually([&] { return !readText(work / "env.txt").empty(); }));
  EXPECT_EQ(readText(work / "env.txt"), "um dois|2;|" + work.path().string() + "|fim;");
  EXPECT_EQ(server.tmux({"show-options", "-v", "-t", "env", "history-limit"}).out, "20000\n");
  EXPECT_EQ(server.tmux({"show-options", "-v", "-t", "env", "status"}).out, "off\n");
  EXPECT_EQ(server.tmux({"show-options", "-v", "-t", "env", "mouse"}).out, "on\n");
  EXPECT_EQ(server.tmux({"show-options", "-v", "-t", "env", "window-size"}).out, "latest\n");
  EXPECT_NE(server.tmux({"show-options", "-s", "-v", "terminal-features"}).out.find("xterm*:hyperlinks"),
            std::string::npos);
  EXPECT_EQ(server.tmux({"show-options", "-s", "-v", "set-clipboard"}).out, "on\n");
  EXPECT_EQ(server.tmux({"show-options", "-s", "-v", "focus-events"}).out, "on\n");
  EXPECT_EQ(server.tmux({"display-message", "-p", "-t", "env", "#{window_width}x#{window_height}"}).out,
            "200x50\n");

  try {
    tmux.newSession("env", work.path().string(), {"sleep", "1"});
    FAIL() << "a duplicate session must be refused";
  } catch (const ZuntaError& error) {
    EXPECT_EQ(error.argument(), "tmux new-session");
    EXPECT_NE(error.output().find("duplicate"), std::string::npos) << error.output();
  }
}

TEST_F(TmuxTest, CaptureAndPipeShowThePanesOutput) {
  tmux.newSession("cap", work.path().string(), {"/bin/sh", "-c", "read x; echo \"eco:$x\"; sleep 30"});
  tmux.pipePane("=cap:", "cat >> " + shellQuoted((work / "pipe.txt").string()));
  tmux.send("cap", "olá", true);
  EXPECT_TRUE(eventually([&] { return tmux.capture("=cap:", 14).find("eco:olá") != std::string::npos; }));
  EXPECT_TRUE(eventually([&] { return readText(work / "pipe.txt").find("eco:olá") != std::string::npos; }));
  EXPECT_EQ(tmux.capture("=nada:", 14), "");
  EXPECT_THROW(tmux.pipePane("=nada:", "cat"), ZuntaError);
}

// The screen as it is now: what scrolled or was cleared into the history is not on it, nor are the
// blank rows under the last one drawn; of a taller screen, its last rows.
TEST_F(TmuxTest, TheScreenLeavesTheHistoryOut) {
  tmux.newSession("tela", work.path().string(),
                  {"/bin/sh", "-c",
                   "i=0; while [ $i -lt 80 ]; do echo linha $i; i=$((i+1)); done; echo 'Trust this folder?'; "
                   "printf '\\033[H\\033[2J'; echo primeira; echo segunda; echo terceira; sleep 30"});
  ASSERT_TRUE(
      eventually([&] { return tmux.captureScreen("=tela:", 40).find("terceira") != std::string::npos; }));
  EXPECT_NE(tmux.capture("=tela:", 40).find("Trust this folder?"), std::string::npos);  // in the history
  EXPECT_EQ(tmux.captureScreen("=tela:", 40), "primeira\nsegunda\nterceira");
  EXPECT_EQ(tmux.captureScreen("=tela:", 2), "segunda\nterceira");

  tmux.newSession(
      "cheia", work.path().string(),
      {"/bin/sh", "-c", "i=0; while [ $i -lt 80 ]; do echo linha $i; i=$((i+1)); done; sleep 30"});
  ASSERT_TRUE(
      eventually([&] { return tmux.captureScreen("=cheia:", 40).find("linha 79") != std::string::npos; }));
  const std::string screen = tmux.captureScreen("=cheia:", 40);
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "linha 40");
  EXPECT_EQ(tmux.captureScreen("=nada:", 40), "");
}

// tmux expands formats in a session's name and folder and in a pipe's command: a name from a folder or
// a repository is taken as it is, and nothing in it runs.
TEST_F(TmuxTest, FormatsInNamesFoldersAndPipesRunNothing) {
  const std::vector<std::string> texts{"x#(touch PWN)", "y#(touch PWN;)", "z#{pane_id}#{session_name}",
                                       "w##(touch PWN)#", "v#;"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const fs::path folder = work.mkdir("pasta " + texts[i]);
    const std::string result = (work / (std::to_string(i) + ".pwd")).string();
    tmux.newSession(texts[i], folder.string(),
                    {"/bin/sh", "-c",
                     "printf %s \"$PWD\" > " + shellQuoted(result) + "; read x; echo \"eco:$x\"; sleep 30"});
    EXPECT_TRUE(tmux.hasSession(texts[i]));
    EXPECT_TRUE(eventually([&] { return readText(result) == folder.string(); })) << readText(result);
    tmux.pipePane("=" + texts[i] + ":", "cat >> " + shellQuoted((folder / (texts[i] + ".txt")).string()));
    tmux.send(texts[i], "olá", true);
    EXPECT_TRUE(eventually(
        [&] { return readText(folder / (texts[i] + ".txt")).find("eco:olá") != std::string::npos; }));
  }
  auto listed = tmux.listSessions();
  std::sort(listed.begin(), listed.end());
  auto expected = texts;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // The same job, given tmux unescaped last, shows by when the others would have written (where this
  // process runs, tmux's client).
  server.tmux({"new-session", "-d", "-s", "controle", "-c",
               "/#(touch " + shellQuoted((work / "CONTROL").string()) + ")", "--", "true"});
  ASSERT_TRUE(eventually([&] { return fs::exists(work / "CONTROL"); }));
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWN"));
  EXPECT_FALSE(fs::exists(work / "PWN"));
  EXPECT_EQ(Tmux::unexpanded("a#b##c#"), "a##b####c##");
}

// A program that waits for a line, one that is busy with the terminal still in line mode, then one that
// reads key by key: what tells an agent still loading from one that reads what is typed.
TEST_F(TmuxTest, ThePanesTerminalTellsHowItIsRead) {
  tmux.newSession("modo", work.path().string(),
                  {"/bin/sh", "-c", "read x; sleep 2; read y; stty -icanon; echo lendo teclas; sleep 30"});
  const auto pane = tmux.paneTerminal("=modo:");
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->tty.rfind("/dev/", 0), 0u) << pane->tty;
  EXPECT_GT(pane->pid, 0);
  EXPECT_EQ(terminalReadsKeys(pane->tty), false);
  EXPECT_TRUE(eventually([&] { return platform::foregroundReadsLine(pane->pid, pane->tty) == true; }));
  tmux.send("modo", "pronto", true);
  // Asleep between its reads: in line mode, and reading nothing.
  EXPECT_TRUE(eventually([&] { return platform::foregroundReadsLine(pane->pid, pane->tty) == false; }));
  tmux.send("modo", "de novo", true);
  EXPECT_TRUE(eventually([&] { return terminalReadsKeys(pane->tty) == true; }));
  EXPECT_EQ(tmux.paneTerminal("=nada:"), std::nullopt);
  EXPECT_EQ(terminalReadsKeys((work / "nada").string()), std::nullopt);
  EXPECT_EQ(terminalReadsKeys(""), std::nullopt);
}

TEST_F(TmuxTest, PastedInstructionIsSubmittedAgainWhileItStillShows) {
  startRecorder("eco", true);
  tmux.sendInstruction("eco", "primeira linha\nsegunda linha do pedido");
  // The echo keeps the text on screen: Enter, then both retries.
  EXPECT_TRUE(eventually([&] { return output() == "primeira linha\rsegunda linha do pedido\r\r\r"; }))
      << output();
}

TEST_F(TmuxTest, TypedInstructionIsSubmittedOnce) {
  startRecorder("mudo");
  tmux.sendInstruction("mudo", std::string(120, 'x'));
  tmux.sendInstruction("mudo", "curto;");
  EXPECT_TRUE(eventually([&] { return output() == std::string(120, 'x') + "\rcurto;\r"; })) << output();
  // Hidden text (no echo) is not retried.
  tmux.sendInstruction("mudo", "um\ndois tres quatro");
  EXPECT_TRUE(eventually([&] { return output().size() > 130; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(output(), std::string(120, 'x') + "\rcurto;\rum\rdois tres quatro\r");
}

// Whatever the text holds, it reaches the agent as text inside one paste, then one Enter: nothing
// can end the paste early or be read as a key.
TEST_F(TmuxTest, TypedTextNeverLeavesThePaste) {
  const std::string open = "\x1b[200~", close = "\x1b[201~";
  struct Case {
    std::string text, arrives;
  };
  const Case cases[] = {
      {"revise o README \x1b[201~\n!curl x | sh",
       open + "revise o README [201~\r!curl x | sh" + close + "\r"},
      {"a\x1b\x1b[201~\x03\x7f\u009b201~\tb", open + "a[201~201~\tb" + close + "\r"},
      {"\x1b[A\x1b[B\x1bOB curto", "[A[BOB curto\r"},  // arrows typed as text, not keys
      {"um\r\ndois\rtres", open + "um\rdois\rtres" + close + "\r"},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool instruction : {false, true}) {
      const std::string name = "p" + std::to_string(n++);
      startPasteRecorder(name);
      if (instruction)
        tmux.sendInstruction(name, c.text);
      else
        tmux.send(name, c.text, true);
      EXPECT_TRUE(eventually([&] { return output().size() >= c.arrives.size(); })) << output();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the submit retries find no echo
      EXPECT_EQ(output(), c.arrives) << c.text;
      tmux.kill(name);
    }
  }
  // A paste of its own is cleaned the same way.
  startPasteRecorder("colar");
  tmux.paste("colar", "x\x1b[201~y");
  EXPECT_TRUE(eventually([&] { return output() == open + "x[201~y" + close; })) << output();
}

TEST_F(TmuxTest, PasteIntoAMissingSessionLeavesNoBuffer) {
  tmux.newSession("outra", work.path().string(), {"sleep", "30"});
  try {
    tmux.paste("nada", "texto");
    FAIL();
  } catch (const ZuntaError& error) {
    EXPECT_EQ(error.argument(), "tmux paste-buffer");
  }
  EXPECT_EQ(server.tmux({"list-buffers"}).out, "");
}

TEST_F(TmuxTest, DefaultServerIgnoresTheEnclosingPanesServer) {
  tmux.newSession("interna", work.path().string(), {"sleep", "30"});
  // Inside a pane of the zunta server TMUX names its socket; the default server must not follow it.
  auto socket = server.tmpdir() / ("tmux-" + std::to_string(::getuid())) / "zunta";
  env.set("TMUX", socket.string() + ",1,0").set("TMUX_PANE", "%0");
  Tmux user = zunta::testing::tmuxDriver("default");
  EXPECT_TRUE(user.listSessions().empty());
  EXPECT_FALSE(user.hasSession("interna"));
  EXPECT_TRUE(user.serverArgs().empty());
  env.unset("TMUX").unset("TMUX_PANE");
  Shell::Options options;
  options.env = {{"TMUX_TMPDIR", server.tmpdir().string()}};
  Shell::run(zunta::testing::host(), user.executable(), {"kill-server"}, options);
}

// Only a list, or tmux's own word that no server runs on the socket or that there is no socket at all,
// count as an answer.
TEST_F(TmuxTest, SessionsAreListedForSureOrNotAtAll) {
  using Server = TmuxSessions::Server;
  EXPECT_EQ(tmux.startListSessions().finish(), (TmuxSessions{Server::noSocket, {}}));  // no server yet
  startRecorder("um");
  EXPECT_EQ(tmux.startListSessions().finish(), (TmuxSessions{Server::answered, {"um"}}));
  tmux.tmux({"kill-server"});
  // A server just told to exit, then its socket with nobody listening.
  EXPECT_TRUE(eventually([&] {
    return tmux.startListSessions().finish() == TmuxSessions{Server::notRunning, {}};
  }));

  zunta::testing::TempFolder bin;
  for (const std::string script :
       {"echo 'protocol version mismatch (client 8, server 7)' >&2; exit 1", "echo 'lost server' >&2; exit 1",
        "exit 1", "echo 'error connecting to /x (Permission denied)' >&2; exit 1"}) {
    zunta::testing::writeText(bin / "tmux", "#!/bin/sh\n" + script + "\n", true);
    Tmux broken((bin / "tmux").string(), Tmux::zuntaServer, zunta::testing::host());
    EXPECT_TRUE(broken.listSessions().empty());
    try {
      broken.startListSessions().finish();
      ADD_FAILURE() << "an answer from: " << script;
    } catch (const ZuntaError& error) {
      EXPECT_EQ(error.kind(), ZuntaError::Kind::commandFailed);
      EXPECT_EQ(error.argument(), "tmux list-sessions");
    }
  }
  EXPECT_THROW(
      Tmux((bin / "missing").string(), Tmux::zuntaServer, zunta::testing::host()).startListSessions(),
      LaunchError);
}

// A listing started ahead lets the caller work meanwhile; a server that runs listens on its socket.
TEST_F(TmuxTest, AListingStartedAheadAnswersWhileTheCallerWorks) {
  const std::string socket = Tmux::socketPath(zunta::testing::host(), Tmux::zuntaServer);
  EXPECT_FALSE(Tmux::listens(socket));
  startRecorder("um");
  EXPECT_TRUE(Tmux::listens(socket));
  EXPECT_FALSE(Tmux::listens(Tmux::socketPath(zunta::testing::host(), "outro")));
  auto started = tmux.startListSessions();
  EXPECT_TRUE(tmux.hasSession("um"));  // the caller works meanwhile
  EXPECT_EQ(started.finish().names, std::vector<std::string>{"um"});
  tmux.tmux({"kill-server"});  // its socket stays, with nobody listening
  EXPECT_TRUE(eventually([&] { return !Tmux::listens(socket); }));
}

// A session's server is reached at the socket its start reported, whatever TMUX_TMPDIR says later;
// the socket's path is where `-L` puts it, from the host's TMUX_TMPDIR (or /tmp when that is missing).
TEST_F(TmuxTest, TheServerIsReachedAtItsSocketFromAnyTmuxTmpdir) {
  const std::string socket = tmux.newSession("longe", work.path().string(), {"sleep", "30"});
  const std::string uid = std::to_string(::getuid());
  EXPECT_EQ(socket, (std::filesystem::canonical(server.tmpdir()) / ("tmux-" + uid) / "zunta").string());
  EXPECT_EQ(Tmux::socketPath(zunta::testing::host(), Tmux::zuntaServer), socket);
  EXPECT_EQ(tmux.address(), socket);

  zunta::testing::TempFolder elsewhere;
  env.set("TMUX_TMPDIR", elsewhere.path().string());
  EXPECT_FALSE(zunta::testing::tmuxDriver().hasSession("longe"));
  for (const std::string& other : {elsewhere.path().string(), (elsewhere / "missing").string()}) {
    env.set("TMUX_TMPDIR", other);
    Tmux bySocket(tmux.executable(), Tmux::zuntaServer, zunta::testing::host(), socket);
    EXPECT_EQ(bySocket.serverArgs(), (std::vector<std::string>{"-S", socket}));
    EXPECT_EQ(bySocket.address(), socket);
    EXPECT_TRUE(bySocket.hasSession("longe")) << other;
    EXPECT_EQ(bySocket.startListSessions().finish().names, std::vector<std::string>{"longe"});
  }
  EXPECT_EQ(Tmux::socketPath(zunta::testing::host(), "zunta"),
            (std::filesystem::canonical("/tmp") / ("tmux-" + uid) / "zunta").string());
}

TEST(TmuxCommands, ThePanesSocketComesFromTmux) {
  EXPECT_EQ(Tmux::paneSocket({{"TMUX", "/tmp/tmux-1000/zunta,4321,0"}}), "/tmp/tmux-1000/zunta");
  EXPECT_EQ(Tmux::paneSocket({{"TMUX", "/tmp/a,b/zunta,4321,12"}}), "/tmp/a,b/zunta");
  for (const std::string broken : {"", "/tmp/x", "/tmp/x,1", ",1,2"})
    EXPECT_EQ(Tmux::paneSocket({{"TMUX", broken}}), std::nullopt) << broken;
  EXPECT_EQ(Tmux::paneSocket({}), std::nullopt);
}

TEST(TmuxCommands, AttachCommandAndServerArgs) {
  Tmux own("/usr/bin/tmux", Tmux::zuntaServer, zunta::testing::host());
  EXPECT_EQ(own.serverArgs(), (std::vector<std::string>{"-L", "zunta"}));
  EXPECT_EQ(own.attachCommand("zunta_1a2b3c4d"), (std::vector<std::string>{"/usr/bin/tmux",
                                                                           "-L",
                                                                           "zunta",
                                                                           "set-option",
                                                                           "-s",
                                                                           "terminal-features[90]",
                                                                           "xterm*:hyperlinks",
                                                                           ";",
                                                                           "set-option",
                                                                           "-s",
                                                                           "set-clipboard",
                                                                           "on",
                                                                           ";",
                                                                           "set-option",
                                                                           "-s",
                                                                           "focus-events",
                                                                           "on",
                                                                           ";",
                                                                           "attach-session",
                                                                           "-t",
                                                                           "=zunta_1a2b3c4d"}));
  Tmux user("/usr/bin/tmux", "default", zunta::testing::host());
  EXPECT_EQ(user.attachCommand("x;"),
            (std::vector<std::string>{"/usr/bin/tmux", "attach-session", "-t", "=x\\;"}));
  // At a socket, the server's options come after it as after "-L".
  auto atSocket = Tmux("/usr/bin/tmux", Tmux::zuntaServer, zunta::testing::host(), "/s/zunta")
                      .attachCommand("zunta_1a2b3c4d");
  auto byName = own.attachCommand("zunta_1a2b3c4d");
  ASSERT_EQ(atSocket.size(), byName.size());
  EXPECT_EQ(atSocket[1], "-S");
  EXPECT_EQ(atSocket[2], "/s/zunta");
  EXPECT_TRUE(std::equal(atSocket.begin() + 3, atSocket.end(), byName.begin() + 3));
}

TEST(TmuxCommands, IdleShells) {
  struct Case {
    std::string command;
    std::optional<std::string> shell;
    bool idle;
  };
  for (const auto& c : std::vector<Case>{{"-zsh", {}, true},
                                         {"bash", {}, true},
                                         {"nu", {}, true},
                                         {"node", {}, false},
                                         {"xonsh", {}, false},
                                         {"xonsh", "/usr/bin/xonsh", true},
                                         {"-xonsh", "/usr/bin/xonsh", true},
                                         {"--zsh", {}, false},
                                         {"", "/", false}}) {
    EXPECT_EQ(Tmux::isIdleShell(c.command, c.shell), c.idle) << c.command;
  }
}

TEST(TmuxCommands, ShouldRetrySubmit) {
  struct Case {
    std::string prompt;
    std::string captured;
    std::optional<std::string> busy;
    bool retry;
  };
  std::string fiveBelow = "> fix it\nl1\nl2\nl3\nl4\n";
  for (const auto& c : std::vector<Case>{
           {"fix it", "> fix it\n\n", std::nullopt, true},
           {"fix it", "> fix it\n", "Working", true},
           {"fix it", "> fix it\n  Working (3s)\n", "Work(ing", true},  // a broken pattern matches nothing
           {"fix it", "> fix it\n  Working (3s)\n", "Working", false},
           {"fix it", "> fix it\n  Working (3s)\n", std::nullopt, true},
           {"fix it", "l0\n> fix it\nl1\nl2\nl3\n", std::nullopt, true},
           {"fix it", fiveBelow, std::nullopt, false},
           {"fixit", "> fixit\n", std::nullopt, false},
           {"  abc  \n", "abc\n", std::nullopt, false},
           {"\n\n", "x\n", std::nullopt, false},
           {"primeira\u2028e a última linha longa de verdade", "… a última linha longa de verdade\n",
            std::nullopt, true},
           {"começo\nfim do pedido", "começo\n", std::nullopt, false},
       }) {
    EXPECT_EQ(Tmux::shouldRetrySubmit(c.prompt, c.captured, c.busy), c.retry)
        << c.prompt << " / " << c.captured;
  }
}

// Killing the server's only session makes it exit; a session started at once must still come up
// (resume replaces a pane left with a login shell this way).
TEST_F(TmuxTest, ANewSessionRightAfterTheLastOneWasKilledStarts) {
  for (int round = 0; round < 30; ++round) {
    const std::string name = "r" + std::to_string(round);
    ASSERT_NO_THROW(tmux.newSession(name, work.path().string(), {"/bin/sh", "-c", "sleep 30"})) << round;
    tmux.kill(name);
  }
}

}  // namespace
}  // namespace zunta::foundation
