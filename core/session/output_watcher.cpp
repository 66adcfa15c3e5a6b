#include "session/output_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/hook_presets.h"
#include "foundation/paths.h"
#include "foundation/tmux.h"
#include "session/output_watcher_core.h"
#include "session/session_service.h"
#include "session/session_tools.h"

namespace zunta::session {
namespace {

// Counts what the pane prints; only the counts cross to the queue. Counts that arrive while one
// is waiting on the queue are added to it, so a pane printing at full speed costs one task per
// drain of the queue, not one per read.
// `fd` is the pipe's read end, opened before tmux's writer so that the writer never waits for a
// reader that may not come; it reports readable only once a writer has joined.
void readPipe(std::weak_ptr<OutputWatcher::Core> weak, int fd) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    auto core = weak.lock();
    if (!core) break;
    core->unposted += static_cast<std::size_t>(got);
    if (!core->countPosted.exchange(true)) {
      core->post([raw = core.get()] {
        raw->countPosted = false;
        if (std::size_t bytes = raw->unposted.exchange(0)) raw->onOutput(bytes);
      });
    }
    core.reset();
    // A short pause lets the pipe gather more per read; the checks are seconds apart.
    if (static_cast<std::size_t>(got) < buffer.size())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
}

std::optional<foundation::Regex> compiled(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return foundation::Regex::compile(*text);
}

}  // namespace

OutputWatcher::Core::Core(WatcherHost host_, WatcherOptions options_)
    : host(std::move(host_)), options(std::move(options_)), readiness(options.agent) {
  busy = compiled(options.agent.busy);
  awaitingReady = options.startKind || options.pendingKeys;
  state = awaitingReady ? store::SessionStatus::starting : options.startStatus;
}

void OutputWatcher::Core::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock);
    if (quit) return;
    tasks.push_back(std::move(task));
  }
  wake.notify_one();
}

void OutputWatcher::Core::runQueue() {
  std::unique_lock guard(lock);
  auto unlocked = [&guard](const std::function<void()>& work) {
    guard.unlock();
    work();
    guard.lock();
  };
  for (;;) {
    if (quit) return;
    if (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      unlocked(task);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) {
      deadline.reset();
      unlocked([this] { onSilence(); });
      continue;
    }
    if (lookAt && now >= *lookAt) {
      lookAt.reset();
      unlocked([this] { onLook(); });
      continue;
    }
    std::optional<Clock::time_point> next = deadline;
    if (lookAt && (!next || *lookAt < *next)) next = lookAt;
    if (next)
      wake.wait_until(guard, *next);
    else
      wake.wait(guard);
  }
}

void OutputWatcher::Core::quitQueue() {
  {
    std::lock_guard guard(lock);
    deadline.reset();
    lookAt.reset();
    tasks.clear();
    quit = true;
  }
  wake.notify_all();
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

void OutputWatcher::Core::armTimer(std::chrono::milliseconds after) {
  std::lock_guard guard(lock);
  deadline = Clock::now() + after;
  wake.notify_all();
}

void OutputWatcher::Core::armNoLaterThan(std::chrono::milliseconds after) {
  std::lock_guard guard(lock);
  const Clock::time_point at = Clock::now() + after;
  if (deadline && *deadline <= at) return;
  deadline = at;
  wake.notify_all();
}

std::chrono::milliseconds OutputWatcher::Core::idleAfter() const {
  if (options.timing.idleAfter) return *options.timing.idleAfter;
  return std::chrono::seconds(std::max(1, options.agent.idleAfter));
}

OutputWatcher::OutputWatcher(WatcherHost host, WatcherOptions options)
    : core_(std::make_shared<Core>(std::move(host), std::move(options))) {}

OutputWatcher::~OutputWatcher() {
  if (core_->started) stop();
  core_->quitQueue();
}

std::string OutputWatcher::fifoPath() const {
  return core_->fifo;
}

std::string OutputWatcher::pipeCommand(const std::string& fifoPath) {
  const std::string path = foundation::HookPresets::shellQuoted(fifoPath);
  // Held open for reading and writing, the pipe lets the write-only open through at once even when
  // no reader is left; cat then holds only the write end, so a reader that went away ends it. A pipe
  // already removed is not made again as a plain file.
  return "[ -p " + path + " ] || exit 0; exec 3<> " + path + "; exec cat > " + path + " 3<&-";
}

bool OutputWatcher::start() {
  Core& core = *core_;
  core.started = true;
  core.startedAt = core.notReadySince = Core::Clock::now();
  core.worker = std::thread([raw = core_.get()] { raw->runQueue(); });

  const std::filesystem::path folder = core.host.service.paths().runDir();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  core.fifo = (folder / (core.host.sessionId + ".fifo")).string();
  std::filesystem::remove(core.fifo, error);
  if (::mkfifo(core.fifo.c_str(), 0600) != 0) return false;
  ::chmod(core.fifo.c_str(), 0600);  // whatever the umask

  const std::optional<foundation::Tmux> tmux =
      core.host.service.tools().tmux(core.host.tmuxServer, core.host.tmuxSocket);
  if (!tmux) return false;
  core.tmuxPath = tmux->executable();
  // Read end first: should this process die before reading, tmux's writer fails instead of
  // blocking forever in its open.
  const int fd = ::open(core.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  try {
    tmux->pipePane(core.host.paneTarget, pipeCommand(core.fifo));
  } catch (const std::exception& failure) {
    ::close(fd);
    core.tmuxPath.reset();
    if (core.host.banner) core.host.banner(std::string("sem acompanhamento de estado: ") + failure.what());
    return false;
  }
  // A program that reads lines may print nothing at all: while the start waits for the agent, its
  // screen is looked at without waiting for output.
  const auto first = core.awaitingReady
                         ? std::min(core.options.timing.firstCheck, core.options.timing.pendingInterval)
                         : core.options.timing.firstCheck;
  core.post([raw = core_.get(), first] { raw->armTimer(first); });
  std::thread(readPipe, std::weak_ptr<Core>(core_), fd).detach();
  return true;
}

void OutputWatcher::stop() {
  Core& core = *core_;
  if (!core.started) return;
  core.started = false;
  core.quitQueue();
  if (core.fifo.empty()) return;
  if (auto tmux = core.host.service.tools().tmux(core.host.tmuxServer, core.host.tmuxSocket)) {
    try {
      tmux->tmux({"pipe-pane", "-t", foundation::Tmux::literal(core.host.paneTarget)});
    } catch (const std::exception&) {
    }
  }
  // A reader still waiting for tmux's writer is let go: a writer that comes and goes ends its wait.
  int fd = ::open(core.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  std::error_code error;
  std::filesystem::remove(core.fifo, error);
}

}  // namespace zunta::session
