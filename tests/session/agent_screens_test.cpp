// The screens that the real agent CLIs show while they wait for the user (login, key, trust and
// pickers), copied from their panes, against the catalog's `waiting` patterns and the question the
// watcher takes from them.
#include <gtest/gtest.h>

#include "config/zunta_config.h"
#include "foundation/regex.h"
#include "foundation/text.h"
#include "session/output_watcher.h"

namespace zunta::session {
namespace {

struct Screen {
  const char* agent;
  const char* what;
  const char* text;      // the pane's last non-empty lines
  const char* question;  // the detail of the waiting status
};

const Screen kWaitingScreens[] = {
    {"auggie", "login",
     "   New to Augment? You can create an account from the login page.\n"
     " → Login to continue\n"
     "   Press return to open your browser\n",
     "→ Login to continue"},
    {"auggie", "login code",
     "   1. Visit the url above to continue to sign in\n"
     "   2. Follow the instructions in the browser\n"
     "   3. Paste the authentication JSON below\n"
     "   Paste your login code:\n"
     "   Paste JSON here...\n",
     "Paste your login code:"},
    {"auggie", "welcome",
     " │ 💡 Tips for using Auggie                                              1 of 3 │\n"
     " ● New lines in input\n"
     " → Continue\n"
     "   Press return to continue, or esc to skip\n",
     "Press return to continue, or esc to skip"},
    {"auggie", "indexing",
     "   Workspace: /tmp/loja\n"
     " Choose an option:\n"
     "     [1] Always index this workspace - Unlock full workspace understanding\n"
     "     [2] Never index this workspace - Use basic assistance only\n"
     " [↑↓] Navigate • [Enter] Confirm\n"
     " Press 1/2/3/4 to select directly • Esc to skip\n",
     "Choose an option:"},
    {"cline", "provider sign-in, as the watcher's last lines hold it",
     "  │   Latest models with regular free promos │\n"
     "  ╰──────────────────────────────────────────╯\n"
     "  ╭──────────────────────────────────────────╮\n"
     "  │ ✦ Sign in with ClinePass                 │\n"
     "  │   Low cost subscription for everyone     │\n"
     "  ╰──────────────────────────────────────────╯\n"
     "  ╭──────────────────────────────────────────╮\n"
     "  │ ✦ Sign in with ChatGPT                   │\n"
     "  │   Use your ChatGPT Plus subscription     │\n"
     "  ╰──────────────────────────────────────────╯\n"
     "  ╭──────────────────────────────────────────╮\n"
     "  │ ⚷ Bring your own provider                │\n"
     "  │   API key or local server (e.g. Ollama)  │\n"
     "  ╰──────────────────────────────────────────╯\n"
     "        ↑/↓ navigate, Enter to select, Ctrl+C to exit\n",
     "↑/↓ navigate, Enter to select, Ctrl+C to exit"},
    {"cline", "provider sign-in in a shorter list",
     "                 Welcome to Cline\n"
     "     Connect a model provider to get started.\n"
     "  │ ☺ Sign in with Cline                   → │\n",
     "Connect a model provider to get started."},
    {"cline", "provider list",
     "  Choose a provider\n"
     "  │ Search providers...                    │\n"
     "   ❯ Cline Usage-Billing (OAuth)\n"
     "     Anthropic\n"
     "  Type to search, ↑/↓ navigate, Enter to select, Esc to go back,\n"
     "  Ctrl+C to exit\n",
     "Type to search, ↑/↓ navigate, Enter to select, Esc to go back,"},
    {"cline", "sign-in without network",
     "       Signing in with Cline\n"
     "  Unable to connect. Is the computer able to access the url?\n"
     "              Esc to go back\n"
     "       Esc to cancel, Ctrl+C to exit\n",
     "Unable to connect. Is the computer able to access the url?"},
    {"cn", "API key", "To get started, enter your Anthropic API key.\nEnter your Anthropic API key:\n",
     "Enter your Anthropic API key:"},
    {"cn", "tool permission",
     " ⣿⣿⣿  ( 13s • esc to interrupt )\n"
     "╭──────────────────────────────────────────────────────────────╮\n"
     "│  Bash(ls)                                                    │\n"
     "│  ⎿ Will run: ls                                              │\n"
     "│  Would you like to continue?                                 │\n"
     "│  Note: Dangerous commands will be blocked regardless of your preference. │\n"
     "│  > Continue (tab)                                            │\n"
     "│    Continue + don't ask again (shift+tab)                    │\n"
     "│    No, and tell Continue what to do differently (esc)        │\n"
     "╰──────────────────────────────────────────────────────────────╯\n",
     "Would you like to continue?"},
    {"copilot", "folder trust",
     "│ Confirm folder trust                                                │\n"
     "│ │ /tmp/loja/.zunta-worktrees/loja/sessao-fa98                     │ │\n"
     "│ Copilot can read files in this folder and, with your permission, edit them or run code. │\n"
     "│ Do you trust the files in this folder?                              │\n"
     "│ ❯ 1. Yes                                                            │\n"
     "│   2. Yes, and remember this folder for future sessions              │\n"
     "│   3. No (Esc)                                                       │\n"
     "│ ↑/↓ to navigate · enter to select · esc to cancel                   │\n"
     "╰─────────────────────────────────────────────────────────────────────╯\n",
     "Do you trust the files in this folder?"},
    {"copilot", "login",
     " ● MCP Servers reloaded: 0 servers connected\n"
     "Please use /login to sign in to use Copilot\n"
     " /tmp/loja/.zunta-worktrees/loja/sessao-fa98 [⎇ zunta/sessao-fa98]\n"
     "────────────────────────────────────────────────────\n"
     "❯\n"
     "────────────────────────────────────────────────────\n"
     " ← open sidebar · Interactive · Manual Approval · / commands · ? help · tab next tab\n",
     "Please use /login to sign in to use Copilot"},
    {"droid", "login",
     "│ Welcome to Factory CLI                                    │\n"
     "╰───────────────────────────────────────────────────────────╯\n"
     "Please login with your Factory account to continue.\n"
     "> Login\n"
     "  Exit\n",
     "Please login with your Factory account to continue."},
    {"amp", "login",
     "No API key found. Starting login flow...\nWould you like to log in to Amp? [(y)es, (n)o]:\n",
     "Would you like to log in to Amp?"},
    {"letta", "login",
     " Welcome to Letta Code!\n"
     " Let's get you authenticated:\n"
     " > Login to Letta Code\n"
     "   Exit\n"
     " Use ↑/↓ to navigate, Enter to select\n",
     "Let's get you authenticated:"},
};

// Screens of the same agents at work or at their input line: nothing there waits for an answer (an
// offer that any key closes is no question either).
const Screen kOtherScreens[] = {
    {"cline", "offer over the answer",
     " ❯ diga oi\n"
     " * oi, aqui é o stand-in.\n"
     "         Try ClinePass\n"
     "         https://app.cline.bot/dashboard/subscription?\n"
     "          Open ClinePass\n"
     "         Press Enter to open, any other key to close\n"
     "❯ Ask anything...\n",
     nullptr},
    {"cline", "answered",
     " ❯ diga oi\n * oi, aqui é o stand-in.\n❯ Ask anything...\n gpt-stand-in (120) $0.00   ○ Plan ● Act "
     "(Tab)\n"
     " ⏵⏵ Auto-approve all enabled (Shift+Tab)\n",
     nullptr},
    {"kilo", "input line",
     "  ┃  Ask anything... \"Fix a TODO in the codebase\"\n  ┃  Code  · Auto Free Kilo Gateway\n"
     "      tab agents  ctrl+p commands\n  ● Tip Use kilo --continue to resume the last session\n",
     nullptr},
};

const config::ZuntaConfig& catalog() {
  static const config::ZuntaConfig loaded = config::ZuntaConfig::load(config::UserTexts{});
  return loaded;
}

bool waits(const config::AgentDefinition& agent, const std::string& screen) {
  if (!agent.waiting) return false;
  auto pattern = foundation::Regex::compile(*agent.waiting);
  return pattern && pattern->matches(screen);
}

TEST(AgentScreens, WaitingScreensAreSeenWithTheirQuestion) {
  for (const Screen& screen : kWaitingScreens) {
    const config::AgentDefinition& agent = catalog().agent(screen.agent);
    SCOPED_TRACE(std::string(screen.agent) + ": " + screen.what);
    EXPECT_NE(agent.effectiveStatus(), config::StatusMode::hooks);  // the screen is all there is to read
    EXPECT_TRUE(waits(agent, screen.text));
    EXPECT_EQ(OutputWatcher::question(foundation::splitLines(screen.text), agent.waiting), screen.question);
  }
}

TEST(AgentScreens, WorkAndInputLinesAreNotWaiting) {
  for (const Screen& screen : kOtherScreens) {
    SCOPED_TRACE(std::string(screen.agent) + ": " + screen.what);
    EXPECT_FALSE(waits(catalog().agent(screen.agent), screen.text));
  }
}

}  // namespace
}  // namespace zunta::session
