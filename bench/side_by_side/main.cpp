// The process-start figures side by side: each zunta command against what its work must cost at
// the least, both run in turns in one run on this machine. Prints medians and their ratio.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "figures.h"

int main() {
  using namespace zunta::bench;
  const char* given = std::getenv("ZUNTA_BENCH_ROUNDS");
  const int rounds = given ? std::atoi(given) : 31;
  try {
    Scratch scratch;
    std::printf("Side by side, medians of %d runs taken in turns:\n", rounds);
    startFigures(rounds, zuntaEnvironment(scratch.root, "/bin/sh"));
    hookFigures(rounds, scratch);
    listFigures(rounds, scratch);
    newFigures(rounds);
    usageFigures(rounds);
    usageAgainstCcusage(rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_side_by_side: %s\n", error.what());
    return 1;
  }
  return 0;
}
