/*
 * Runs the built zunta binary as a child process and checks the exit status, stdout and stderr of
 * its `secret` commands, plus the key cell that `providers` and `mcp` print. The plain tests need
 * no keyring and cover refused input, a missing terminal and an unreachable secret service. The
 * fixture tests talk to the bus that testKeyringBus() gives, and read values back through
 * secret-tool so that zunta is not the only witness of what it stored. That store lives outside
 * the sandbox, so each of those tests removes the keys it wrote.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/text.h"
#include "foundation/tmux.h"
#include "support/private_bus.h"
#include "support/support.h"

namespace zunta::cli {
namespace {

using foundation::Environment;
using foundation::Shell;
using zunta::testing::eventually;
using zunta::testing::readText;
using zunta::testing::ZuntaSandbox;
namespace fs = std::filesystem;

// Runs zunta in a session of its own, so it has no controlling terminal to fall back to.
Shell::Result runWithoutTerminal(const ZuntaSandbox& sandbox, const std::vector<std::string>& args) {
  Shell::Options options;
  options.env = sandbox.overrides();
  options.unset = sandbox.removed();
  options.cwd = sandbox.home().string();
  // With -w, setsid waits for the program and passes on its exit status; without it, a setsid that
  // had to fork would return at once and the status check would mean nothing.
  std::vector<std::string> argv{"-w", ZUNTA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return Shell::run(zunta::testing::host(), "/usr/bin/setsid", argv, options);
}

TEST(SecretCommand, MalformedReferencesAreRefused) {
  ZuntaSandbox sandbox;
  // In turn: no slash, an empty account, a prefix with no account, and an env reference, which
  // names a variable and not a keychain entry.
  for (std::string ref : {"openrouter", "zunta/", "keychain:svc", "env:VAR"}) {
    for (std::string command : {"set", "rm", "check"}) {
      auto result = sandbox.run({"secret", command, "--", ref}, {.input = "k\n"});
      // The message shows the reference with its keychain: prefix, added only when absent:
      // "openrouter" is reported as "keychain:openrouter", and "env:VAR" as "keychain:env:VAR".
      std::string shown = ref.rfind("keychain:", 0) == 0 ? ref : "keychain:" + ref;
      EXPECT_EQ(result.status, 1) << command << " " << ref;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Error: Referência de segredo inválida: " + shown +
                                ". Use keychain:<serviço>/<conta> ou env:<VAR>\n");
    }
  }
}

TEST(SecretCommand, EmptyKeyWritesNothing) {
  ZuntaSandbox sandbox;
  // Only the first line counts as the key. In the third input that line is a lone carriage return,
  // which must read as empty, and "segunda" must not be taken in its place.
  for (std::string input : {"", "\n", "\r\nsegunda\n"}) {
    auto result = sandbox.run({"secret", "set", "--stdin", "zunta/x"}, {.input = input});
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    // Matches only the start of stderr, so further text may follow the message.
    EXPECT_EQ(result.err.rfind("Error: Chave vazia; nada foi gravado.\n", 0), 0u) << result.err;
  }
}

TEST(SecretCommand, NoTerminalAndNoStdinExitsSilently) {
  ZuntaSandbox sandbox;
  // Without --stdin the key has to come from a terminal, and the new session has none.
  auto result = runWithoutTerminal(sandbox, {"secret", "set", "zunta/x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// No session bus (a bus address whose socket is gone, or nothing but a runtime folder without a bus)
// and a bus without a secret service all read the same, and nothing is stored anywhere else.
TEST(SecretCommand, NoSecretServiceIsOneClearErrorNotAFallback) {
  // Declared outside the loop because the third setup uses its address, so the bus must stay up
  // through all the runs.
  zunta::testing::PrivateBus bus(zunta::testing::PrivateBus::Services::none);
  const std::vector<Environment> setups{
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zunta-no-bus"}},
      {{"XDG_RUNTIME_DIR", "/nonexistent/zunta-runtime"}},
      {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
  };
  for (const auto& setup : setups) {
    // A fresh sandbox for each setup keeps one setup's variables out of the next.
    ZuntaSandbox sandbox;
    for (const auto& [name, value] : setup) sandbox.set(name, value);
    for (auto args : std::vector<std::vector<std::string>>{{"secret", "check", "zunta/x"},
                                                           {"secret", "rm", "zunta/x"},
                                                           {"secret", "set", "--stdin", "zunta/x"}}) {
      auto result = sandbox.run(args, {.input = "segredo\n"});
      EXPECT_EQ(result.status, 1) << setup.begin()->second;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Error: Nenhum serviço de segredos disponível (D-Bus)\n")
          << setup.begin()->second;
    }
    std::error_code ignored;
    // Looks for the word sent as the key in each regular file under the sandbox, where a
    // plain-text fallback would show up.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.root(), ignored))
      if (entry.is_regular_file()) {
        EXPECT_EQ(readText(entry.path()).find("segredo"), std::string::npos) << entry.path();
      }
  }
}

TEST(SecretCommand, HelpNamesTheSystemsSecretStore) {
  ZuntaSandbox sandbox;
  auto help = sandbox.run({"secret", "--help"});
  EXPECT_NE(help.out.find("Cadastra chaves de providers no chaveiro do sistema."), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("Apaga uma chave do chaveiro do sistema."), std::string::npos) << help.out;
  EXPECT_EQ((help.out + help.err).find("macOS"), std::string::npos);
}

// A real Secret Service: these run under tests/with_keyring.sh, which sets ZUNTA_TEST_KEYRING.
class SecretCommandLive : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bus = zunta::testing::testKeyringBus();
    // A skip in SetUp also keeps the test body from running.
    if (!bus) GTEST_SKIP() << "needs tests/with_keyring.sh";
    sandbox.set("DBUS_SESSION_BUS_ADDRESS", *bus);
  }

  // Returns only stdout, so a missing key and a failed secret-tool both come back as "". The
  // removal test therefore also checks the status and output of `secret check`.
  static std::string lookup(const std::string& service, const std::string& account) {
    return Shell::run(zunta::testing::host(), "/usr/bin/secret-tool",
                      {"lookup", "service", service, "account", account})
        .out;
  }

  ZuntaSandbox sandbox;
};

TEST_F(SecretCommandLive, SetCheckAndRemove) {
  // Two lines go in and only the first is stored, without its newline.
  auto set =
      sandbox.run({"secret", "set", "--stdin", "zunta/teste"}, {.input = "sk-primeira\nsegunda linha\n"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Gravado no chaveiro do sistema: zunta/teste\n");
  EXPECT_EQ(lookup("zunta", "teste"), "sk-primeira");

  // The short and the prefixed spelling must reach the same entry.
  for (std::string ref : {"zunta/teste", "keychain:zunta/teste"}) {
    auto check = sandbox.run({"secret", "check", ref});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "existe\n");
    EXPECT_EQ(check.err, "");
  }

  // Setting an existing key replaces its value, and input that ends without a newline is still
  // accepted.
  auto again = sandbox.run({"secret", "set", "--stdin", "keychain:zunta/teste"}, {.input = "  sk-nova  "});
  EXPECT_EQ(again.out, "Gravado no chaveiro do sistema: zunta/teste\n");
  EXPECT_EQ(lookup("zunta", "teste"), "  sk-nova  ");  // taken as read, blanks kept

  auto removed = sandbox.run({"secret", "rm", "zunta/teste"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.out, "Removido: zunta/teste\n");
  auto check = sandbox.run({"secret", "check", "zunta/teste"});
  // A missing key is an answer, not an error: the status is 1 as with an unreachable service, but
  // the text goes to stdout and stderr stays empty.
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "não existe\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(lookup("zunta", "teste"), "");
  // Removing a key that is already gone reports the same as a real removal.
  EXPECT_EQ(sandbox.run({"secret", "rm", "zunta/teste"}).out, "Removido: zunta/teste\n");
}

TEST_F(SecretCommandLive, AccountKeepsFurtherSlashes) {
  // The split is at the first slash: "svc/a/b" gives service "svc" and account "a/b".
  auto set = sandbox.run({"secret", "set", "--stdin", "svc/a/b"}, {.input = "v"});
  EXPECT_EQ(set.out, "Gravado no chaveiro do sistema: svc/a/b\n");
  EXPECT_EQ(lookup("svc", "a/b"), "v");
  sandbox.run({"secret", "rm", "svc/a/b"});
}

// The key columns of `providers` and `mcp` over a store that answers: missing keys named, then "ok".
TEST_F(SecretCommandLive, ListingsNameTheKeysTheStoreLacks) {
  zunta::testing::writeText(
      sandbox.configDir() / "providers.toml",
      "[providers.meu]\nenv = { A = \"keychain:zunta/teste-b\", B = \"keychain:zunta/teste-a\" }\n");
  zunta::testing::writeText(sandbox.configDir() / "mcp.toml",
                            "[mcp.docs]\ncommand = \"npx\"\nenv = { A = \"keychain:zunta/teste-a\", B = "
                            "\"keychain:zunta/teste-b\" }\n");
  ASSERT_EQ(sandbox.run({"secret", "set", "--stdin", "zunta/teste-b"}, {.input = "b"}).status, 0);
  // the line of the entry, which ends with its key cell
  auto line = [&](const std::string& command, const std::string& id) {
    for (const auto& text : foundation::splitLines(sandbox.run({command}).out))
      if (text.starts_with(id + "  ")) return text;
    return std::string();
  };
  EXPECT_TRUE(line("providers", "meu *").ends_with("  falta: zunta secret set zunta/teste-a, zunta/teste-b"))
      << line("providers", "meu *");
  // teste-b was stored above, so only teste-a is named.
  EXPECT_TRUE(line("mcp", "docs").ends_with("  falta: zunta/teste-a")) << line("mcp", "docs");
  ASSERT_EQ(sandbox.run({"secret", "set", "--stdin", "zunta/teste-a"}, {.input = "a"}).status, 0);
  EXPECT_TRUE(line("providers", "meu *").ends_with("  ok")) << line("providers", "meu *");
  EXPECT_TRUE(line("mcp", "docs").ends_with("  ok")) << line("mcp", "docs");
  sandbox.run({"secret", "rm", "zunta/teste-a"});
  sandbox.run({"secret", "rm", "zunta/teste-b"});
}

// Typed at a real terminal (a tmux pane): the key is never echoed and echo is back afterwards.
TEST_F(SecretCommandLive, KeyTypedAtTheTerminalIsNotEchoed) {
  zunta::testing::TmuxServer server;
  zunta::testing::ScopedEnv env;
  // Points tmux at the test's own server directory and drops the variables that would tie it to a
  // tmux session the tests themselves run in.
  env.set("TMUX_TMPDIR", server.tmpdir().string()).unset("TMUX").unset("TMUX_PANE");
  foundation::Tmux tmux = zunta::testing::tmuxDriver();
  auto state = sandbox.root() / "stty.txt";
  // The sandbox's environment is spelled out on the command line through env, with the -u options
  // first because env expects them before the NAME=value pairs.
  std::vector<std::string> command{"/usr/bin/env"};
  for (const auto& name : sandbox.removed()) command.insert(command.end(), {"-u", name});
  for (const auto& [name, value] : sandbox.overrides()) command.push_back(name + "=" + value);
  // The binary and the state file arrive as $0 and $1, so their paths need no quoting inside the
  // script. stty runs once zunta has exited, whatever its status, and the sleep keeps the pane
  // open for the captures.
  command.insert(command.end(), {"/bin/sh", "-c", "\"$0\" secret set zunta/tty; stty -a > \"$1\"; sleep 30",
                                 ZUNTA_BINARY, state});
  tmux.newSession("tty", sandbox.home().string(), command);

  auto waitFor = [&](const std::string& text) {
    return eventually([&] { return tmux.capture("=tty:", 50).find(text) != std::string::npos; });
  };
  // Keys sent before the prompt appears could reach the terminal while it still echoes.
  ASSERT_TRUE(waitFor("Chave para zunta/tty:")) << tmux.capture("=tty:", 50);
  // tmux treats a semicolon at the end of an argument as a command separator, so this key also
  // shows that it arrives intact.
  tmux.send("tty", "sk-digitada;", true);
  ASSERT_TRUE(waitFor("Gravado no chaveiro do sistema: zunta/tty")) << tmux.capture("=tty:", 50);
  // Checked only after the success message, when an echoed key would already be on the screen.
  EXPECT_EQ(tmux.capture("=tty:", 50).find("sk-digitada"), std::string::npos);
  EXPECT_EQ(lookup("zunta", "tty"), "sk-digitada;");
  // The shell creates the file before stty writes to it, so the wait is for content and not for
  // existence.
  eventually([&] { return !readText(state).empty(); });
  std::string settings = zunta::testing::readText(state);
  // The spaces matter: stty prints "-echo" when echo is off, and names such as "echoe" would match
  // a bare "echo".
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  sandbox.run({"secret", "rm", "zunta/tty"});
}

}  // namespace
}  // namespace zunta::cli
