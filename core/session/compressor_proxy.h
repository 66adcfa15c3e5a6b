#pragma once
// The compressor proxy as a process: a free loopback port filled into the plan, the proxy started in
// a process group of its own with its output in run/<session id>.proxy.log, readiness polled on the
// port while the proxy lives, and the whole group stopped when the agent ends or the pane closes.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/host.h"
#include "foundation/paths.h"
#include "session/launch_plan.h"

namespace zunta::session {

// The waits around the proxy; tests shorten them.
struct ProxyTiming {
  std::chrono::milliseconds readiness{30000};  // the port must accept a connection within this
  std::chrono::milliseconds poll{200};         // between readiness probes
  std::chrono::milliseconds stopPoll{100};     // between checks after SIGTERM
  int stopPolls = 30;                          // checks before SIGKILL
};

struct StartedProxy {
  LaunchPlan plan;  // port and statistics file filled in
  pid_t pid = 0;    // also the proxy's process group; 0 for a plan without a proxy
};

// The running proxy's process id, 0 when none runs; read by the signal handler.
extern std::atomic<pid_t> supervisorProxyPid;
static_assert(std::atomic<pid_t>::is_always_lock_free);

// SIGHUP and SIGTERM once a proxy runs: stops the proxy's group and ends the process with status 129.
extern "C" void supervisorProxyCleanup(int signal);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::optional<int> freeLoopbackPort();

// The log file of a session's proxy.
std::filesystem::path proxyLogFile(const foundation::ZuntaPaths& paths, const std::string& sessionId);

// Starts the plan's proxy, found and run on the host, and waits until its port accepts connections.
// Throws ZuntaError::invalid with the message the user reads; nothing is left running after a failure.
StartedProxy startCompressorProxy(const LaunchPlan& plan, const std::string& sessionId,
                                  const foundation::ZuntaPaths& paths, const foundation::Host& host,
                                  const ProxyTiming& timing = {});

// SIGTERM to the group, SIGKILL when it outlives the checks; the proxy is reaped. Never fails; 0 or a
// negative id does nothing.
void stopCompressorProxy(pid_t pid, const ProxyTiming& timing = {});

}  // namespace zunta::session
