// The screens that the real agent CLIs show while they wait for the user (login, key, trust and
// pickers), copied from their panes, against the catalog's `waiting` patterns and the question the
// watcher takes from them, as it looks at a pane: the last 15 lines, and the lines above them where
// a question stands over a long list.
#include <gtest/gtest.h>

#include "config/zunta_config.h"
#include "session/input_readiness.h"

namespace zunta::session {
namespace {

// One pane sample and the question expected from it, used by kWaitingScreens, where a question
// must be found, and by kOtherScreens, where none may be. The rows are filled by position and all
// four fields have the same type, so two values in the wrong order still compile and show up as a
// failing or meaningless check. The pointers refer to string literals, which live as long as the
// program, so nothing here is owned or freed.
struct Screen {
  // The id that the tests hand to the catalog to get the agent's definition. It picks whose
  // patterns the text is tried against, so the same words can count as a question for one agent
  // and as plain output for another. Several rows may share an id, and each is checked by itself.
  const char* agent;
  // A label for people: the tests put it in the failure trace after the agent's id and base no
  // check on it. Keep it distinct among the rows of one agent, since it is what tells "cline:
  // provider list" from "cline: sign-in without network" when a loop reports a failure.
  const char* what;
  // Each pane row ends in \n, and neighbouring literals are joined by the compiler. A literal
  // without \n therefore continues the same row, as in pi's tmux warning, which is split in the
  // source but is one row on the screen. A forgotten \n glues two rows together, which changes
  // both what a pattern sees on that row and how many rows fit in the 15 that are examined.
  const char* text;      // the pane's last non-empty lines
  // Compared in full, so it must be exactly what is left of the row after trimming. Frames and
  // margins go: "│  Would you like to continue?   │" gives "Would you like to continue?". What
  // follows the question mark goes too: "Would you like to log in to Amp? [(y)es, (n)o]:" ends at
  // "Amp?". Signs such as → and △ stay, as in "→ Login to continue". In kOtherScreens it is
  // nullptr and is not read, so a row moved from there to kWaitingScreens needs a real text here.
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
    {"cline", "provider sign-in, its question above the lines the watcher examines",
     "                     @@@@@@@@@@@@@@@@.\n"
     "                     Welcome to Cline\n"
     "     Connect a model provider to get started.\n"
     "  ╭──────────────────────────────────────────╮\n"
     "  │ ☺ Sign in with Cline                   → │\n"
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
     "Connect a model provider to get started."},
    {"cline", "provider sign-in with nothing over the list",
     "  │   Latest models with regular free promos │\n"
     "  ╰──────────────────────────────────────────╯\n"
     "  ╭──────────────────────────────────────────╮\n"
     "  │ ✦ Sign in with ChatGPT                   │\n"
     "  │   Use your ChatGPT Plus subscription     │\n"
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
    {"droid", "login failed",
     "│ Welcome to Factory CLI                                    │\n"
     "╰───────────────────────────────────────────────────────────╯\n"
     "Authentication failed:\n"
     "Unable to connect. Is the computer able to access the url?\n"
     "> Press Enter to try again\n",
     "Unable to connect. Is the computer able to access the url?"},
    {"pi", "no key, a task given",
     " Pi can explain its own features and look up its docs. Ask it how to use or extend Pi.\n"
     " Warning: No models available. Use /login to log into a provider via OAuth or API key. See:\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/providers.md\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/models.md\n"
     " Error: No API key found for the selected model.\n"
     " Use /login to log into a provider via OAuth or API key. See:\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/providers.md\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/models.md\n"
     " Warning: tmux extended-keys is off. Modified Enter keys may not work. Add `set -g extended-keys on` "
     "to ~/.tmux.conf and restart tmux.\n"
     "────────────────────────────────────────────────────\n"
     "────────────────────────────────────────────────────\n"
     "/tmp/loja/.zunta-worktrees/loja/sessao-5b1e (zunta/sessao-5b1e)\n"
     "0.0%/0 (auto)                                               unknown\n",
     "Error: No API key found for the selected model."},
    {"pi", "no key, in a narrow pane",
     " Warning: No models available. Use /login to log\n"
     " into a provider via OAuth or API key. See:\n"
     " /usr/lib/node_modules/@mariozechner/pi-coding\n"
     " -agent/docs/providers.md\n"
     " /usr/lib/node_modules/@mariozechner/pi-coding\n"
     " -agent/docs/models.md\n"
     "──────────────────────────────────────────────────\n"
     "──────────────────────────────────────────────────\n"
     "/tmp/loja (main)\n"
     "0.0%/0 (auto)                              unknown\n",
     "Warning: No models available. Use /login to log"},
    {"pi", "login method",
     "────────────────────────────────────────────────────\n"
     " Select authentication method:\n"
     " → Use a subscription\n"
     "   Use an API key\n"
     " ↑↓ navigate  enter select  escape/ctrl+c cancel\n"
     "────────────────────────────────────────────────────\n",
     "Select authentication method:"},
    {"pi", "provider",
     " Select provider to configure:\n"
     ">\n"
     " → Amazon Bedrock • unconfigured\n"
     "   Anthropic (Claude Pro/Max) • unconfigured\n"
     "   (1/29)\n",
     "Select provider to configure:"},
    {"pi", "API key",
     " Login to DeepSeek\n"
     " Enter API key:\n"
     ">\n"
     " (escape/ctrl+c to cancel, enter to submit)\n",
     "Enter API key:"},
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
    {"claude", "permission for a command",
     "● Cria a.txt\n"
     "  ⎿  $ touch a.txt\n"
     "────────────────────────────────────────────────────\n"
     " Bash command\n"
     " Cria a.txt\n"
     " touch a.txt\n"
     " Do you want to proceed?\n"
     " ❯ 1. Yes\n"
     "   2. Yes, and always allow access to /tmp/loja/.zunta-worktrees/loja/sessao-72c8 from this project\n"
     "   3. No\n"
     " tab to amend · esc to cancel\n",
     "Do you want to proceed?"},
    {"claude", "permission for a new file",
     "● Write(/tmp/loja/b.txt)\n"
     " Create file\n"
     " ../../../b.txt\n"
     "  1 oi\n"
     " Do you want to create b.txt?\n"
     " ❯ 1. Yes\n"
     "   2. Yes, and switch to accept edits (auto-approve file edits and common file commands) for this "
     "session; Yes, and always allow access to /tmp/loja for this session (shift+tab)\n"
     "   3. No\n"
     " tab to amend · esc to cancel\n",
     "Do you want to create b.txt?"},
    {"claude", "permission for a fetch",
     "● Fetch(http://127.0.0.1:35697/x)\n"
     " Fetch\n"
     " Claude wants to fetch content from 127.0.0.1\n"
     " url: http://127.0.0.1:35697/x\n"
     " prompt: resuma\n"
     " Do you want to allow Claude to fetch this content?\n"
     " ❯ 1. Yes\n"
     "   2. Yes, and don't ask again for 127.0.0.1\n"
     "   3. No, and tell Claude what to do differently\n"
     " enter to confirm · esc to cancel\n",
     "Do you want to allow Claude to fetch this content?"},
    {"claude", "permission for a team tool",
     "  Calling zunta-team…\n"
     " Tool use\n"
     " zunta-team — Team List Members Tool: (MCP)\n"
     " About the zunta-team — Team List Members Tool:\n"
     " │ Lista os membros da equipe atual, seus papéis, agentes, providers, modelos, worktrees, estados e "
     "conexões.\n"
     " Do you want to proceed?\n"
     " ❯ 1. Yes\n"
     "   2. Yes, and don't ask again for zunta-team — Team List Members commands in "
     "/tmp/loja/.zunta-worktrees/loja/orquestrador-f52d\n"
     "   3. No\n"
     " tab to amend · esc to cancel\n",
     "Do you want to proceed?"},
    {"claude", "no account",
     "▎ https://code.claude.com/docs/en/permission-modes\n"
     "❯ diga oi\n"
     "  ⎿  Not logged in · Please run /login\n"
     "                                   tmux focus-events off · add 'set -g focus-events on' to "
     "~/.tmux.conf and reattach for focus tracking\n"
     "────────────────────────────────────────────────────\n"
     "❯ Once fixed, send a message\n"
     "────────────────────────────────────────────────────\n"
     "  ⏵⏵ auto mode on (shift+tab to cycle)\n",
     "Not logged in · Please run /login"},
    {"claude", "login choice",
     "❯ diga oi\n"
     "  ⎿  Not logged in · Please run /login\n"
     "▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔▔\n"
     "  Login\n"
     "  Claude Code can be used with your Claude subscription or billed based on API usage through your "
     "Console account.\n"
     "  Select login method:\n"
     "  ❯ 1. Claude account with subscription · Individual, Team, or Enterprise\n"
     "    2. Anthropic Console account · API usage billing\n"
     "    3. 3rd-party platform · Bedrock, Microsoft Foundry, Google Vertex AI\n"
     "  esc to cancel\n",
     "Select login method:"},
    {"claude", "one-time notice, as the footer reads",
     " Auto mode lets Claude handle permission prompts automatically.\n"
     " enter to continue · esc to cancel\n",
     "enter to continue · esc to cancel"},
    {"codex", "folder trust",
     "  Folder access\n"
     "  /tmp/loja/.zunta-worktrees/loja/orquestrador-3188\n"
     "  Note: You’re in a subdirectory of a Git project. Trusting will apply to the repository root:\n"
     "  /tmp/loja\n"
     "  Trust this folder? Codex can read, edit, and run files here, subject to your permission settings. "
     "Folder settings can run code automatically, even without a model request. Continue only if you\n"
     "  trust these files. Your trust decision will be saved.\n"
     "› 1. Trust and continue\n"
     "  2. Back to Agent Command Center\n"
     "  enter continue · esc back · ^c quit\n",
     "Trust this folder?"},
    {"codex", "approval of a team tool",
     "    ▸ Calling zunta-team.team_list_members\n"
     "  Field 1/1\n"
     "  Allow the zunta-team MCP server to run tool \"team_list_members\"?\n"
     "  › 1. Allow                   Run the tool and continue\n"
     "    2. Allow for this session  Run the tool and remember this choice for this session\n"
     "    3. Always allow            Run the tool and remember this choice for future tool calls\n"
     "    4. Cancel                  Cancel this tool call\n"
     "  enter to submit | esc to cancel\n",
     "Allow the zunta-team MCP server to run tool \"team_list_members\"?"},
    {"codex", "approval of a team tool with its arguments",
     "  Allow the zunta-team MCP server to run tool \"team_spawn_member\"?\n"
     "  agent: codex\n"
     "  responsibilities: Revisar.\n"
     "  role: Revisor\n"
     "  › 1. Allow                   Run the tool and continue\n"
     "    4. Cancel                  Cancel this tool call\n"
     "  enter to submit | esc to cancel\n",
     "Allow the zunta-team MCP server to run tool \"team_spawn_member\"?"},
    {"codex", "approval of a command, with the model's reason",
     "    ▸ Running touch fora.txt\n"
     "  Would you like to run the following command?\n"
     "  Environment: local\n"
     "  Reason: Posso criar fora.txt?\n"
     "  $ touch fora.txt\n"
     "› 1. Yes, proceed (y)\n"
     "  2. Yes, and don't ask again for commands that start with `touch fora.txt` (p)\n"
     "  3. No, and tell Codex what to do differently (esc)\n"
     "  Press enter to confirm or esc to cancel\n",
     "Reason: Posso criar fora.txt?"},
    {"codex", "login",
     "  Welcome to Codex, OpenAI's command-line coding agent\n"
     "  Choose how you want to use Codex.\n"
     "> 1. Sign in with ChatGPT\n"
     "     Usage included with Plus, Pro, Business, and Enterprise plans\n"
     "  2. Sign in with Device Code\n"
     "     Sign in from another device with a one-time code\n"
     "  3. Sign in another way\n"
     "     Use an API key or another provider\n"
     "  Press enter to continue\n",
     "Choose how you want to use Codex."},
    {"codex", "login, another way",
     "  Welcome to Codex, OpenAI's command-line coding agent\n"
     "  Sign in another way\n"
     "> 1. Use an OpenAI API key\n"
     "     Pay for what you use\n"
     "  2. Use Amazon Bedrock\n"
     "     Connect using your AWS credentials\n"
     "  3. Use Google Cloud Vertex AI\n"
     "     Connect using your Google Cloud credentials\n"
     "  4. Use a custom provider or gateway\n"
     "     Choose a saved configuration or create a new one\n"
     "  Press enter to continue\n"
     "  Press esc to go back\n",
     "Sign in another way"},
    {"codex", "API key",
     "  Welcome to Codex, OpenAI's command-line coding agent\n"
     "> Use your own OpenAI API key for usage-based billing\n"
     "  Paste or type your API key below.\n"
     "╭API key─────────────────────────────────────────────╮\n"
     "│Paste or type your API key                          │\n"
     "╰────────────────────────────────────────────────────╯\n"
     "  Press enter to save\n"
     "  Press esc to go back\n",
     "Paste or type your API key"},
    {"gemini", "API key",
     " > diga oi\n"
     "✕ [API Error: Content generator not initialized]\n"
     "╭────────────────────────────────────────────────────╮\n"
     "│ Enter Gemini API Key                               │\n"
     "│ Please enter your Gemini API key. It will be securely stored in your system keychain. │\n"
     "│ You can get an API key from https://aistudio.google.com/app/apikey │\n"
     "│ ╭────────────────────────────────────────────────╮ │\n"
     "│ │ Paste your API key here                        │ │\n"
     "│ ╰────────────────────────────────────────────────╯ │\n"
     "│ (Press Enter to submit, Esc to cancel, Ctrl+C to clear stored key) │\n"
     "╰────────────────────────────────────────────────────╯\n",
     "Enter Gemini API Key"},
    {"gemini", "Google sign-in without a browser",
     "Please visit the following URL to authorize the application:\n"
     "https://accounts.google.com/o/oauth2/v2/"
     "auth?redirect_uri=https%3A%2F%2Fcodeassist.google.com%2Fauthcode"
     "&access_type=offline\n"
     "Enter the authorization code:\n",
     "Enter the authorization code:"},
    {"gemini", "tool confirmation",
     " > gemini-tool: [\"run_shell_command\",{\"command\":\"touch a.txt\"}]\n"
     "╭────────────────────────────────────────────────────╮\n"
     "│ ? Shell  touch a.txt                               │\n"
     "│ ╭────────────────────────────────────────────────╮ │\n"
     "│ │ touch a.txt                                    │ │\n"
     "│ ╰────────────────────────────────────────────────╯ │\n"
     "│ Allow execution of [Shell]?                        │\n"
     "│ ● 1. Allow once                                    │\n"
     "│   2. Allow for this session                        │\n"
     "│   3. No, suggest changes (esc)                     │\n"
     "╰────────────────────────────────────────────────────╯\n",
     "Allow execution of [Shell]?"},
    {"qwen", "provider, its title above the lines the watcher reads",
     "  │ › Alibaba ModelStudio                                                          │\n"
     "  │   Official recommended setup: Coding Plan, Token Plan, or Standard API Key     │\n"
     "  │                                                                                │\n"
     "  │   Third-party Providers                                                        │\n"
     "  │   Choose a built-in provider and connect with an API key                       │\n"
     "  │                                                                                │\n"
     "  │   Custom Provider                                                              │\n"
     "  │   Manually connect a local server, proxy, or unsupported provider              │\n"
     "  │                                                                                │\n"
     "  │ ────────────────────────────────────────────────────────────────────────────── │\n"
     "  │                                                                                │\n"
     "  │ Terms of Services and Privacy Notice:                                          │\n"
     "  │ https://qwenlm.github.io/qwen-code-docs/en/users/support/tos-privacy/          │\n"
     "  │                                                                                │\n"
     "  └────────────────────────────────────────────────────────────────────────────────┘\n",
     "Choose a built-in provider and connect with an API key"},
    {"qwen", "access method",
     "  │ Alibaba ModelStudio · Access Method                │\n"
     "  │ › Coding Plan                                      │\n"
     "  │   For individual developers · Weekly quota included │\n"
     "  │   Standard API Key                                 │\n"
     "  │   Connect with an existing ModelStudio API key     │\n"
     "  │ Enter to select, ↑↓ to navigate, Esc to go back    │\n"
     "  └────────────────────────────────────────────────────┘\n",
     "Enter to select, ↑↓ to navigate, Esc to go back"},
    {"qwen", "API key",
     "  │ Alibaba ModelStudio · Step 2/3 · API Key           │\n"
     "  │ > sk-...                                           │\n"
     "  │ Enter to submit, Esc to go back                    │\n"
     "  └────────────────────────────────────────────────────┘\n",
     "Enter to submit, Esc to go back"},
    {"qwen", "tool confirmation",
     "  > qwen-tool: [\"run_shell_command\",{\"command\":\"touch a.txt\"}]\n"
     "  ? Shell touch a.txt ←\n"
     "     touch a.txt\n"
     "   Allow execution of: 'touch'?\n"
     "   › 1. Yes, allow once\n"
     "     2. Always allow run 'touch *' commands in this project\n"
     "     3. Always allow run 'touch *' commands for this user\n"
     "     4. No, suggest changes (esc)\n"
     "  ⠏ Waiting for user confirmation...\n",
     "Allow execution of: 'touch'?"},
    {"opencode", "permission",
     "  ┃  zunta-mcp: [[\"bash\",{\"command\":\"touch /tmp/fora.txt\",\"description\":\"Cria fora\"}]]\n"
     "     $ touch /tmp/fora.txt\n"
     "     ▣  Build · Claude Sonnet 4.6\n"
     "  ┃  △ Permission required\n"
     "  ┃    ← Access external directory /tmp\n"
     "  ┃  Patterns\n"
     "  ┃  - /tmp/*\n"
     "  ┃   Allow once   Allow always   Reject                   ctrl+f fullscreen  ⇆ select  enter "
     "confirm\n",
     "△ Permission required"},
};

// Screens of the same agents at work or at their input line: nothing there waits for an answer (an
// offer that any key closes is no question either).
const Screen kOtherScreens[] = {
    {"pi", "logged in since, the old error further up",
     " Error: No API key found for the selected model.\n"
     " Use /login to log into a provider via OAuth or API key. See:\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/providers.md\n"
     "   /usr/lib/node_modules/@mariozechner/pi-coding-agent/docs/models.md\n"
     " Saved API key for DeepSeek. Selected deepseek-v4-pro. Credentials saved to "
     "/home/ana/.pi/agent/auth.json\n"
     " diga oi\n"
     " oi!\n"
     "────────────────────────────────────────────────────\n"
     "────────────────────────────────────────────────────\n"
     "/tmp/loja (main)\n"
     "0.0%/1.0M (auto)                              deepseek-v4-pro • high\n",
     nullptr},
    {"pi", "at work",
     " diga oi zunta-slow\n"
     " ⠋ Working...\n"
     "────────────────────────────────────────────────────\n"
     "────────────────────────────────────────────────────\n"
     "/tmp/loja (main)\n"
     "0.0%/128k (auto)                              claude-sonnet-4-5\n",
     nullptr},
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
    {"claude", "a permission answered no",
     "❯ zunta-mcp: [[\"Bash\",{\"command\":\"touch d.txt\"}]]\n"
     "  Did not run 1 call\n"
     "  ⎿  $ touch d.txt\n"
     "  ⎿  Interrupted · What should Claude do instead?\n"
     "────────────────────────────────────────────────────\n"
     "❯ \n"
     "────────────────────────────────────────────────────\n"
     "  ⏸ manual mode on · ? for shortcuts\n",
     nullptr},
    {"claude", "the account error further up, a new message answered",
     "❯ diga oi\n"
     "  ⎿  Not logged in · Please run /login\n"
     "❯ segunda mensagem\n"
     "● oi, aqui é o stand-in.\n"
     "❯ \n"
     "  ⏸ manual mode on · ? for shortcuts\n",
     nullptr},
    {"claude", "a question in the reply",
     "● Do you want to proceed with the refactor?\n"
     "────────────────────────────────────────────────────\n"
     "❯ \n"
     "  ⏸ manual mode on · ? for shortcuts\n",
     nullptr},
    {"codex", "an approval cancelled",
     "✗ You canceled the request to run touch fora.txt\n"
     "    ▸ Ran touch fora.txt (exit 1)\n"
     "■ Conversation interrupted - use /feedback if something went wrong\n"
     "› Ask Codex to do anything\n"
     "  gpt-stand-in default · /tmp/loja/.zunta-worktrees/loja/sessao-c38b\n"
     "  ← for agents · ? for shortcuts                     ⚠ 2 warnings · f2 to view\n",
     nullptr},
    {"gemini", "a confirmation cancelled",
     "│ -  Shell touch a.txt                               │\n"
     "ℹ Request cancelled.\n"
     "                                                    ? for shortcuts\n"
     " Shift+Tab to accept edits\n"
     " >   Type your message or @path/to/file\n",
     nullptr},
    {"kilo", "input line",
     "  ┃  Ask anything... \"Fix a TODO in the codebase\"\n  ┃  Code  · Auto Free Kilo Gateway\n"
     "      tab agents  ctrl+p commands\n  ● Tip Use kilo --continue to resume the last session\n",
     nullptr},
};

// Screens of the same agents during and after a turn, against their `busy` patterns: at work or not.
struct WorkScreen {
  // The id looked up in the catalog, as in Screen. The agent named here must have a `busy` pattern
  // in its definition: WorkScreensAreSeenAtWork asserts that before it uses the pattern, so a row
  // for an agent without one ends the test at that row.
  const char* agent;
  // The label in the failure trace. Rows of one agent differ by small details of the screen, so it
  // should say which moment of the turn is shown, such as the Stop hook at its end.
  const char* what;
  // Used twice by the test: as it stands for the `busy` pattern, and through PaneLook for the
  // check that nothing is being asked. It therefore needs the rows around the progress line too,
  // such as the input line and the footer, because those are where a pattern that is too wide
  // would match by mistake.
  const char* text;
  // The result that the `busy` pattern must give on this text, false being as much a requirement
  // as true. A row that leaves the value out still compiles and gets false from aggregate
  // initialisation, so write it in each row. It says nothing about waiting: both kinds of row must
  // also show no question.
  bool atWork;
};

// The claude rows differ in ways that rule out simple patterns. "esc to interrupt" stands in the
// footer of the first three, yet the third expects false, so that text alone can't decide.
// "Unraveling…" is in the first and the third, and what separates them is "(running Stop hook ·
// 3s)" after it. In the second, "Sautéed for 3s · done" is left from the turn before, and the
// "Thinking…" line under it still makes the screen count as at work. For codex, "Working (1s" must
// match and "Worked for 3s" must not.
const WorkScreen kWorkScreens[] = {
    {"claude", "a turn, a message queued behind it",
     "❯ zunta-slow diga oi\n"
     "❯ zunta-tool: sleep 3\n"
     "  ⎿  Queued · ctrl+x ctrl+s to send now\n"
     "✶ Unraveling…\n"
     "                                                                          ◐ medium · /effort\n"
     "────────────────────────────────────────────────────\n"
     "❯ Press up to edit queued messages\n"
     "────────────────────────────────────────────────────\n"
     "  ⏵⏵ auto mode on (shift+tab to cycle) · esc to interrupt · ← for agents\n",
     true},
    {"claude", "the queued message's own turn, running a command",
     "✻ Sautéed for 3s · done 7:46 AM\n"
     "❯ zunta-tool: sleep 3\n"
     "● Roda o comando\n"
     "  ⎿  $ sleep 3\n"
     "✽ Thinking… (3s · ↓ 5 tokens)\n"
     "────────────────────────────────────────────────────\n"
     "❯ \n"
     "────────────────────────────────────────────────────\n"
     "  ⏵⏵ auto mode on (shift+tab to cycle) · esc to interrupt · ← for agents\n",
     true},
    {"claude", "its Stop hook running at the end of the turn",
     "❯ zunta-slow diga oi\n"
     "● oi, aqui é o stand-in.\n"
     "❯ zunta-tool: sleep 3\n"
     "  ⎿  Queued · ctrl+x ctrl+s to send now\n"
     "✻ Unraveling… (running Stop hook · 3s)\n"
     "────────────────────────────────────────────────────\n"
     "❯ Press up to edit queued messages\n"
     "────────────────────────────────────────────────────\n"
     "  ⏵⏵ auto mode on (shift+tab to cycle) · esc to interrupt · ← for agents\n",
     false},
    {"claude", "at rest after the turn",
     "❯ segunda mensagem\n"
     "● oi, aqui é o stand-in.\n"
     "✻ Crunched for 3s · done 7:36 AM\n"
     "────────────────────────────────────────────────────\n"
     "❯ \n"
     "────────────────────────────────────────────────────\n"
     "  ⏵⏵ auto mode on (shift+tab to cycle)\n",
     false},
    {"codex", "a turn after the trust question",
     "  >_ OpenAI Codex (v0.177.3)\n"
     "› zunta-slow diga oi\n"
     "◦ Working (1s • esc to interrupt)\n"
     "────────────────────────────────────────────────────\n"
     "› Ask Codex to do anything\n"
     "  gpt-stand-in default · /tmp/loja/.zunta-worktrees/loja/zunta-slow-diga-14e0 · zunta-slow diga oi\n"
     "  ← for agents · ? for shortcuts\n",
     true},
    {"codex", "the turn done",
     "› zunta-slow diga oi\n"
     "• oi, aqui é o stand-in.\n"
     "  Worked for 3s • 08:09\n"
     "────────────────────────────────────────────────────\n"
     "› Ask Codex to do anything\n"
     "  ← for agents · ? for shortcuts\n",
     false},
};

// The three tests take their agent definitions from here, so they run against the patterns of the
// catalog itself and not against copies kept in the test. A pattern edited in the catalog is
// thereby tried on the screens with no change in this code. The result is a const reference to one
// shared object, so no test can alter what the next one sees.
const config::ZuntaConfig& catalog() {
  // A local static is built at the first call and kept until the program ends, so the
  // configuration is loaded once however many rows ask for it, and references into it stay valid
  // from one test to the next. If the load throws, the object counts as not built and the next
  // call tries again. UserTexts is left at its defaults: the tests supply no user text of their
  // own that could change the patterns.
  static const config::ZuntaConfig loaded = config::ZuntaConfig::load(config::UserTexts{});
  // A reference to the static object outlives the call; a reference to an ordinary local would
  // dangle as soon as the function returned.
  return loaded;
}

// Each row has to pass two separate checks: that the screen is recognised as asking, and that the
// right line is taken as the question. The first can hold while the second fails, for example when
// a pattern matches the key hints under a list and the title above it was wanted. The checks are
// EXPECTs, so one bad row doesn't hide the others and a single run lists every row that a changed
// pattern breaks.
TEST(AgentScreens, WaitingScreensAreSeenWithTheirQuestion) {
  // The rows are independent and nothing is carried from one to the next, so their order is free
  // and a new screen can be added beside the others of its agent.
  for (const Screen& screen : kWaitingScreens) {
    // Looked up anew for each row, since neighbouring rows may belong to different agents. The
    // same definition then serves the status check and the InputReadiness below, so both speak of
    // the same agent.
    const config::AgentDefinition& agent = catalog().agent(screen.agent);
    // The loop runs the same lines for every row, so a failure's position in the source doesn't
    // tell which screen failed; the trace adds it, as in "amp: login". It is dropped at the end of
    // each pass through the loop. The first operand is made a std::string because two plain
    // character pointers can't be joined with +.
    SCOPED_TRACE(std::string(screen.agent) + ": " + screen.what);
    // This looks at the agent's definition, not at the screen. Patterns that match here would be
    // of no use to an agent whose status mode is none, and the two checks further down can't
    // notice that, because they call InputReadiness directly and don't go through the watcher.
    EXPECT_NE(agent.effectiveStatus(), config::StatusMode::none);  // the watcher reads its questions
    // Turns the raw text into the view that InputReadiness works on. The same look is passed to
    // asks() and question(), so the two answers are about the same lines. The other tests build
    // theirs with the same second argument; keep them alike, or a screen could pass as "not
    // waiting" merely because it was looked at in another way.
    const PaneLook look = PaneLook::of(screen.text, true);
    // Built from this row's agent, so the text is judged by that agent's patterns alone. It is
    // kept in a variable because two questions are put to it, while the other tests need one
    // answer and use a temporary.
    const InputReadiness readiness(agent);
    // Checked apart from the question's text, so that a failure tells an unrecognised screen from
    // a recognised one with the wrong line taken. If both checks fail for a row, begin with this
    // one.
    EXPECT_TRUE(readiness.asks(look));
    // The match must be exact. For codex's folder trust the row goes on with "Codex can read,
    // edit, and run files here", and the result must stop at "Trust this folder?". For pi in a
    // narrow pane the warning is wrapped by the terminal, and the result is its first row,
    // "Warning: No models available. Use /login to log", without the row that follows.
    EXPECT_EQ(readiness.question(look), screen.question);
  }
}

// The counterpart of the test above: it keeps the `waiting` patterns from growing too wide. Some
// rows hold the very words that a waiting screen is known by, in a place where they no longer
// count. Claude's "Do you want to proceed with the refactor?" is part of a reply with an empty
// input line under it, whereas "Do you want to proceed?" over a list of choices is a real
// question.
TEST(AgentScreens, WorkAndInputLinesAreNotWaiting) {
  // An old error still on the screen is the hard case. The first pi row has 11 lines, so its
  // "Error: No API key found" lies within the last 15 and can't be dismissed for its distance;
  // what has to settle it are the lines after it, where a key was saved and a message answered.
  // Claude's "Not logged in" row works the same way in 6 lines.
  for (const Screen& screen : kOtherScreens) {
    // Names the row in a failure, which matters more here than elsewhere: the check below yields a
    // bare true or false and shows neither the screen nor the line that was taken for a question.
    SCOPED_TRACE(std::string(screen.agent) + ": " + screen.what);
    // A single answer is needed, so both the InputReadiness and the PaneLook are temporaries; they
    // last until the whole expression has been evaluated, which covers the call to asks().
    // question() isn't called, as there is no expected text to compare with. Of the fields, only
    // `question` is left unread.
    EXPECT_FALSE(InputReadiness(catalog().agent(screen.agent)).asks(PaneLook::of(screen.text, true)));
  }
}

// Tests two things on each screen: that the `busy` pattern tells work from rest, and that neither
// state is mistaken for a question. Despite the name, rows at rest are covered too, through atWork
// being false. The pattern is compiled and tried directly here, while the check for questions goes
// through InputReadiness as in the other tests.
TEST(AgentScreens, WorkScreensAreSeenAtWork) {
  // The ASSERTs inside this loop return from the whole test when they fail, so the rows after the
  // failing one aren't tried in that run. The EXPECTs let it go on to the next row.
  for (const WorkScreen& screen : kWorkScreens) {
    // Set before the lookup and the ASSERTs, so a missing or invalid pattern is reported with its
    // row as well, as in "codex: the turn done", and not just a wrong match.
    SCOPED_TRACE(std::string(screen.agent) + ": " + screen.what);
    // Held in a variable because it is needed twice: for the `busy` pattern and for the
    // InputReadiness at the end of the loop.
    const config::AgentDefinition& agent = catalog().agent(screen.agent);
    // `busy` may be absent from a definition, and the next line dereferences it. The check has to
    // be an ASSERT placed before that use: an EXPECT would report the gap and then carry on into
    // an empty value.
    ASSERT_TRUE(agent.busy);
    // Compiled from the catalog's own text for each row, so a mistake in the pattern's syntax is
    // found here too. Rows of the same agent compile the same pattern again, which costs little
    // for so few screens and keeps each pass through the loop independent.
    auto pattern = foundation::Regex::compile(*agent.busy);
    // Compiling can fail and then leaves nothing to match with, so this must stand before the use
    // of `pattern` below. A failure here means that the pattern itself is invalid, not that the
    // screen was misread.
    ASSERT_TRUE(pattern);
    // Compared with atWork, and not just expected to be true, so the rows at rest count as well. A
    // pattern that matched everything would pass the first two claude rows and fail on the Stop
    // hook row and the one after it. The text goes in as it stands, without a PaneLook, so the
    // pattern has to cope with footers and input lines by itself.
    EXPECT_EQ(pattern->matches(screen.text), screen.atWork);
    // Runs for both values of atWork. At work or at rest, the agent isn't waiting for an answer,
    // even with a message queued behind the turn or an input line on show. It guards against a
    // `waiting` pattern that would catch the hints in these footers, such as "esc to interrupt" or
    // "? for shortcuts".
    EXPECT_FALSE(InputReadiness(agent).asks(PaneLook::of(screen.text, true)));
  }
}

}  // namespace
}  // namespace zunta::session
