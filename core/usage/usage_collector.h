#pragma once
// Turns the replies a session's Claude Code transcript gained since the last collection into
// usage rows, one per reply, read incrementally from the offset kept in the store.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/environment.h"
#include "store/zunta_store.h"
#include "usage/price_table.h"

namespace zunta::usage {

class UsageCollector {
 public:
  // The transcripts are those under the projects folder that `environment` names
  // (ClaudeTranscript::projectsDir).
  UsageCollector(store::ZuntaStore store, PriceTable prices, foundation::Environment environment);

  // Number of usage rows inserted; a store failure is thrown (and nothing of this session is kept).
  int64_t collect(const store::Session& session);
  // Every session with a conversation id; the first failure stops the run.
  int64_t collectAll();

 private:
  using Offsets = std::map<std::string, uint64_t>;  // stored offset by transcript path
  // With `known`, the offsets read with the sessions stand in for a read of this session's own.
  int64_t collect(const store::Session& session, const Offsets* known);

  store::ZuntaStore store_;
  PriceTable prices_;
  foundation::Environment environment_;
};

}  // namespace zunta::usage
