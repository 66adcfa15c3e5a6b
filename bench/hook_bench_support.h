/*
 * Builds in one constructor what a hook run works on: the folders, a git repository with one
 * commit, and a store filled in a single write transaction. Row 0 is the session the hooks are
 * aimed at: liveId holds its id, and its worktree path is the real repository, while the other
 * rows carry made-up paths. Afterwards environment() points a child process at the same folders,
 * so spawned and in-process benchmarks can use one state.
 */
#pragma once
// A warm state folder for the hook benchmarks: a database of many sessions, one of them live in a
// real git worktree, and the environment a hook process gets.
#include <chrono>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "foundation/environment.h"
#include "foundation/paths.h"
#include "foundation/shell.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "teams/composition.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zunta::bench {

namespace fs = std::filesystem;
using namespace zunta::store;

struct HookState {
  BenchFolder folder;
  // Initialized from folder, so it has to stay declared after it.
  fs::path root = folder.path();
  foundation::ZuntaPaths paths;
  std::string liveId;
  std::string worktree;

  explicit HookState(int sessions) {
    paths.configDir = root / "config";
    paths.stateDir = root / "state";
    fs::create_directories(paths.configDir);
    fs::create_directories(root / "home");
    worktree = (root / "repo").string();
    fs::create_directories(worktree);
    git({"init", "-q", "-b", "main"});
    // git refuses a commit with no changes unless --allow-empty is given, and this worktree has no
    // files.
    git({"commit", "-q", "--allow-empty", "-m", "primeiro"});

    auto store = ZuntaStore::open(paths);
    // Thirty days back, with one session a minute from there: 1,000 sessions take less than 17
    // hours, so their times are all in the past.
    auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    liveId = sessionId(0);
    store.write([&](WriteTransaction& tx) {
      tx.insert(Project{.id = "project", .name = "P", .path = worktree, .createdAt = start});
      for (int n = 0; n < sessions; ++n) {
        auto created = start + std::chrono::minutes(n);
        // The tmux name takes the first eight digits of the id. The multiplier in sessionId is
        // odd, so they differ for each n: row 0 gives zunta_00000000, row 1 zunta_9e3779b1.
        auto session = Session::create({.id = sessionId(n),
                                        .projectId = "project",
                                        .name = "sessão " + std::to_string(n),
                                        .prompt = "implemente a tarefa número " + std::to_string(n),
                                        .agent = "claude",
                                        .worktreePath = n == 0 ? worktree : "/p/s" + std::to_string(n),
                                        .usesWorktree = true,
                                        .tmuxName = "zunta_" + sessionId(n).substr(0, 8),
                                        .status = n == 0 ? SessionStatus::working : SessionStatus::exited,
                                        .createdAt = created});
        tx.insert(session);
        // One second apart, so a session's ten events end before the next session is created.
        for (int e = 0; e < 10; ++e) {
          auto event = SessionEvent::create(session.id, "hook", SessionStatus::working, std::nullopt,
                                            created + std::chrono::seconds(e));
          tx.insert(event);
        }
      }
    });
  }

  // Runs git in the worktree with an identity of its own, so a commit needs no user configuration.
  // These options must stand before the subcommand, hence args go at the end.
  void git(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-C", worktree, "-c", "user.name=B", "-c", "user.email=b@example.invalid"};
    all.insert(all.end(), args.begin(), args.end());
    foundation::Shell::run(zunta::teams::processHost(), "/usr/bin/git", all);
  }

  // What a hook process of this session sees.
  foundation::Environment environment() const {
    // Starts from a copy of this process's variables, so PATH and the like stay as they are.
    foundation::Environment env = foundation::processEnvironment();
    env["HOME"] = (root / "home").string();
    env["ZUNTA_CONFIG_DIR"] = paths.configDir.string();
    env["ZUNTA_STATE_DIR"] = paths.stateDir.string();
    env["CLAUDE_CONFIG_DIR"] = (root / "claude").string();
    env["GIT_CONFIG_GLOBAL"] = "/dev/null";
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    // A benchmark started from inside a session would otherwise hand that session's id to the
    // hook.
    env.erase("ZUNTA_SESSION_ID");
    return env;
  }
};

}  // namespace zunta::bench
