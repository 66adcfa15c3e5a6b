/*
 * Pins the fixed vocabulary of session statuses and team edges: the raw text, the label, the
 * urgency number and the two yes-or-no sets. The raw status is what the database and JSON hold, so
 * changing one affects rows already stored.
 */
#include "store/session_status.h"

#include <gtest/gtest.h>

namespace zunta::store {
namespace {

TEST(SessionStatus, EveryCaseHasItsTextLabelAndSets) {
  struct Case {
    SessionStatus status;
    const char* raw;
    const char* label;
    int urgency;
    bool live;
    bool releases;
  };
  // live and releases are separate questions: review and idle answer yes to both, queued and error
  // to neither. stopped and exited release their dependents, error does not.
  const Case cases[] = {
      {SessionStatus::queued, "queued", "na fila", 4, false, false},
      {SessionStatus::starting, "starting", "iniciando", 3, true, false},
      {SessionStatus::working, "working", "trabalhando", 3, true, false},
      {SessionStatus::waiting, "waiting", "esperando você", 0, true, false},
      {SessionStatus::review, "review", "pronto para revisar", 2, true, true},
      {SessionStatus::idle, "idle", "ocioso", 5, true, true},
      {SessionStatus::stopped, "stopped", "parado", 6, false, true},
      {SessionStatus::exited, "exited", "encerrado", 6, false, true},
      {SessionStatus::error, "error", "erro", 1, false, false},
  };
  // This has to be an assertion, because the loop uses one index for both lists and would run past
  // allSessionStatuses if that were shorter.
  ASSERT_EQ(std::size(cases), allSessionStatuses.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(allSessionStatuses[i], c.status);
    EXPECT_EQ(rawValue(c.status), c.raw);
    EXPECT_EQ(sessionStatusFromRaw(c.raw), c.status);
    EXPECT_EQ(label(c.status), c.label);
    EXPECT_EQ(urgency(c.status), c.urgency);
    EXPECT_EQ(isLive(c.status), c.live);
    EXPECT_EQ(releasesDependents(c.status), c.releases);
  }
}

TEST(SessionStatus, ParsingIsExact) {
  // Near misses by case, space, emptiness or prefix give nullopt and not some default status.
  for (const char* text : {"Waiting", "waiting ", " waiting", "WAITING", "", "wait"}) {
    EXPECT_EQ(sessionStatusFromRaw(text), std::nullopt) << text;
  }
  EXPECT_EQ(teamEdgeKindFromRaw("Delegate"), std::nullopt);
  EXPECT_EQ(teamEdgeDirectionFromRaw("forward "), std::nullopt);
}

TEST(TeamEdgeVocabulary, KindsAndDirectionsRoundTrip) {
  const std::pair<TeamEdgeKind, const char*> labels[] = {{TeamEdgeKind::delegate, "Delegação"},
                                                         {TeamEdgeKind::sequence, "Sequência"},
                                                         {TeamEdgeKind::handoff, "Handoff"}};
  for (auto [kind, text] : labels) {
    EXPECT_EQ(teamEdgeKindFromRaw(rawValue(kind)), kind);
    EXPECT_EQ(label(kind), text);
  }
  // Pins the order of the list, which the round trip above would not notice.
  EXPECT_EQ(rawValue(allTeamEdgeKinds[0]), "delegate");
  for (auto direction : allTeamEdgeDirections) {
    EXPECT_EQ(teamEdgeDirectionFromRaw(rawValue(direction)), direction);
  }
  EXPECT_EQ(rawValue(TeamEdgeDirection::bidirectional), "bidirectional");
}

}  // namespace
}  // namespace zunta::store
