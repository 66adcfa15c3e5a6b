// The figures of a process start: the program alone, a hook, a listing.
#include <sqlite3.h>

#include <cstdio>

#include "../hook_bench_support.h"
#include "figures.h"
#include "fixtures.h"
#include "foundation/shell.h"
#include "store/session_record.h"
#include "timing.h"

namespace zunta::bench {
namespace {

// The session back to idle, so that the next `hook working` writes; closed without a checkpoint, so
// the hook meets the log as it would after another hook.
void makeIdle(const fs::path& database, const std::string& id) {
  sqlite3* db = nullptr;
  sqlite3_open(database.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, R"(UPDATE "session" SET "status" = 'idle' WHERE "id" = ?)", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace

void startFigures(int rounds, const foundation::Environment& env) {
  auto t = medians(rounds, {running({{REFERENCE_EMPTY}, env}), running({{zuntaBinary(), "--version"}, env})});
  ratio("zunta --version", t[1], "an empty C program", t[0], "goal <= 3x");
}

void hookFigures(int rounds, const Scratch& scratch) {
  bench::HookState plain(1000), keepLog(1000), mine(1000);
  const auto env = zuntaEnvironment(mine.root, "/bin/sh");
  const Command hook{{zuntaBinary(), "hook", "working", "--session", mine.liveId}, env};
  auto t = medians(
      rounds,
      {running({{REFERENCE_COMMIT, plain.paths.database().string(), plain.liveId}, env}),
       running({{REFERENCE_COMMIT, keepLog.paths.database().string(), keepLog.liveId, "--keep-log"}, env}),
       running(hook)},
      [&](size_t i) {
        if (i == 2) makeIdle(mine.paths.database(), mine.liveId);
      });
  ratio("zunta hook working", t[2], "a C program committing the same", t[0], "goal <= 1.5x");
  ratio("", t[2], "  the same, no checkpoint on close", t[1], "for comparison");

  PrivateBus bus(scratch.root);
  auto withBus = hook;
  withBus.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  t = medians(
      rounds,
      {running({{REFERENCE_COMMIT, plain.paths.database().string(), plain.liveId}, env}), running(withBus)},
      [&](size_t i) {
        if (i == 1) makeIdle(mine.paths.database(), mine.liveId);
      });
  ratio("  with a session bus (signal sent)", t[1], "a C program committing the same", t[0], "goal <= 1.1x");
}

void listFigures(int rounds, const Scratch& scratch) {
  bench::HookState state(1000);
  SlowLoginShell slow(scratch.root);
  const auto env = zuntaEnvironment(state.root, slow.script.string());
  const Command list{{zuntaBinary(), "ls", "-a"}, env}, version{{zuntaBinary(), "--version"}, env};
  runQuietly(list);  // the vanished live session becomes stopped once
  auto t = medians(rounds, {running(version), running(list)});
  ratio("zunta ls -a, 1,000 sessions", t[1], "zunta --version", t[0], "goal <= 2x");

  // Live sessions on a running tmux server: the listing asks tmux once, and at the least costs
  // zunta's start and that one question.
  auto sessions = store::ZuntaStore::open(state.paths).sessions(true);
  auto live = [&](int i) {
    tmux(env, {"new-session", "-d", "-s", sessions[i].tmuxName, "sleep", "100000"});
    makeIdle(state.paths.database(), sessions[i].id);
  };
  live(0);
  const Command asked{{"/usr/bin/tmux", "-L", "zunta", "list-sessions", "-F", "#{session_name}"}, env};
  auto startAndAsk = [&] {
    runQuietly(version);
    runQuietly(asked);
  };
  t = medians(rounds, {startAndAsk, running(list)});
  ratio("  1 of them live in tmux", t[1], "zunta --version + tmux list-sessions", t[0], "goal <= 1.3x");
  for (int i = 1; i < 5; ++i) live(i);
  t = medians(rounds, {running(version), running(list)});
  ratio("  5 of them live in tmux", t[1], "zunta --version", t[0], "measured");
  tmux(env, {"kill-server"});
  std::printf("%-34s %s\n", "  login shell started", slow.started() ? "yes (goal: no)" : "no (goal: no)");
}

}  // namespace zunta::bench
