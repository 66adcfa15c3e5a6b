#pragma once
// How full a conversation's context was at its last reply, and what the conversation has used
// and cost so far.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "usage/claude_transcript.h"
#include "usage/price_table.h"
#include "usage/token_usage.h"

namespace zunta::store {
class ZuntaStore;
struct Session;
}  // namespace zunta::store

namespace zunta::usage {

struct ContextSummary {
  std::optional<std::string> model;
  int64_t contextTokens = 0;
  int64_t contextWindow = 0;
  TokenUsage total;
  double cost = 0;
  int64_t turns = 0;

  // contextTokens / contextWindow, capped at 1; 0 without a window.
  double fraction() const;

  // From the transcript of a conversation id under the projects folder of `environment` (through the
  // shared cache); none without one.
  static std::optional<ContextSummary> load(const foundation::Environment& environment,
                                            const std::optional<std::string>& nativeId,
                                            const PriceTable& prices);
  // Totals from the stored usage rows, the context from the transcript's last reply.
  static std::optional<ContextSummary> quick(const foundation::Environment& environment,
                                             const store::Session& session, const store::ZuntaStore& store,
                                             const PriceTable& prices);
};

// One running summary per conversation for the life of the process, so that asking again about
// a growing transcript reads only what was appended.
class ContextCache {
 public:
  static ContextCache& shared();

  std::optional<ContextSummary> summary(const std::string& nativeId, const std::filesystem::path& file,
                                        const PriceTable& prices);

 private:
  struct Entry {
    uint64_t offset = 0;
    uint64_t size = 0;
    TokenUsage total;
    double cost = 0;
    int64_t turns = 0;
    std::optional<ClaudeTranscript::Turn> last;
  };
  std::map<std::string, Entry> entries_;
  std::mutex lock_;
};

}  // namespace zunta::usage
