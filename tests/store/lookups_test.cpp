/*
 * Checks how a store finds sessions and teams from what a user types, and in which order its lists
 * come back. The fixture opens a store holding one project, p, which sessions refer to and which
 * has to exist first. Tests add rows in write transactions and read them back through the store or
 * a read transaction. Times come from at(n), n seconds after a fixed start, and are often set
 * against insertion order, so that an expected list shows which of the two a query sorts by.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "foundation/zunta_error.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

using foundation::ZuntaError;
using ::testing::ElementsAre;

class LookupsTest : public StoreTest {
 protected:
  void SetUp() override {
    store_.emplace(open());
    store_->write([](WriteTransaction& tx) { tx.insert(makeProject("p", "P", "/p")); });
  }
  void addSessions(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
    store_->write([&](WriteTransaction& tx) {
      int n = 0;
      for (const auto& [id, name] : idsAndNames) tx.insert(makeSession(id, "p", name, at(++n)));
    });
  }
  // The id found, or "notFound:<message>" / "ambiguous:<message>".
  std::string find(const std::string& reference) {
    // Hits and failures both become text, so that one table of cases can compare them. A kind
    // other than notFound is labelled ambiguous, and the message after the label tells such errors
    // apart.
    try {
      return store_->findSession(reference).id;
    } catch (const ZuntaError& error) {
      return (error.kind() == ZuntaError::Kind::notFound ? "notFound:" : "ambiguous:") + error.message();
    }
  }
  std::vector<std::string> ids(const std::vector<Session>& sessions) {
    std::vector<std::string> result;
    for (const auto& s : sessions) result.push_back(s.id);
    return result;
  }
  std::optional<ZuntaStore> store_;
};

// Ids, names and id prefixes are made to collide. For "ab", two sessions bear the name and two
// ids, abc11111 and abd22222, begin with it, so neither route gives a single answer. The message
// repeats the reference as typed.
TEST_F(LookupsTest, FindSessionByIdNameAndPrefix) {
  addSessions({{"abc11111", "first"},
               {"abd22222", "abc11111"},
               {"ff000000", "ab"},
               {"ff000001", "ab"},
               {"ee000000", "Named"},
               {"cafe0000", "x"}});
  const std::pair<const char*, const char*> cases[] = {
      {"abc11111", "abc11111"},  // a full id wins over a name equal to it
      {"first", "abc11111"},
      {"ABD", "abd22222"},                                 // the prefix is lower-cased
      {"named", "notFound:Não encontrado: sessão named"},  // names are case-sensitive
      {"Named", "ee000000"},
      {"ab", "ambiguous:\"ab\" corresponde a mais de uma sessão; use mais caracteres do ID"},
      {"CAF", "cafe0000"},
      {"zz", "notFound:Não encontrado: sessão zz"},
      {"", "notFound:Não encontrado: sessão "},
  };
  for (auto [reference, expected] : cases) EXPECT_EQ(find(reference), expected) << "reference: " << reference;
}

// Two sessions are named ab, but ab000000 is the one id that starts with it, so the prefix settles
// the lookup and no ambiguity is reported.
TEST_F(LookupsTest, AnIdPrefixDecidesOverSeveralNames) {
  addSessions({{"1a000000", "ab"}, {"2a000000", "ab"}, {"ab000000", "x"}});
  EXPECT_EQ(find("ab"), "ab000000");
}

// The empty string is a prefix of any id, so with one session stored a plain prefix search would
// find a single match and return it. The lookup has to turn it down instead.
TEST_F(LookupsTest, TheEmptyReferenceNeverPicksTheOnlySession) {
  addSessions({{"only0000", "only"}});
  EXPECT_EQ(find(""), "notFound:Não encontrado: sessão ");
}

// The stored name holds ã as one code point, the reference as a letter and a combining tilde. The
// bytes differ although the texts are canonically equivalent, so a bytewise comparison would miss
// the session.
TEST_F(LookupsTest, NamesMatchInEitherCanonicalForm) {
  addSessions({{"11110000", "revis\u00e3o"}});
  EXPECT_EQ(find("revisa\u0303o"), "11110000");
}

TEST_F(LookupsTest, SessionListsLeaveOutFinishedOnes) {
  store_->write([](WriteTransaction& tx) {
    int n = 0;
    // The status text serves as the id, and the times follow allSessionStatuses, from queued at
    // at(1) to error at at(9).
    for (auto status : allSessionStatuses) {
      tx.insert(makeSession(std::string(rawValue(status)), "p", "n", at(++n), status));
    }
  });
  // Newest first, without stopped and exited. A session in error still counts as unfinished here,
  // though the live list below leaves it out.
  EXPECT_THAT(ids(store_->sessions(false)),
              ElementsAre("error", "idle", "review", "waiting", "working", "starting", "queued"));
  EXPECT_EQ(store_->sessions().front().id, "error");
  // Those a tmux session must still back, the latest inserted first, with where to look for it.
  const auto live = store_->read([](ReadTransaction& tx) { return tx.liveSessions(); });
  std::vector<std::string> liveIds;
  for (const auto& session : live) {
    liveIds.push_back(session.id);
    EXPECT_EQ(session.status, *sessionStatusFromRaw(session.id));
    EXPECT_EQ(session.tmuxName, "zunta_" + session.id.substr(0, 8));
    EXPECT_EQ(session.tmuxServer, "zunta");
    EXPECT_EQ(session.statusChangedAt, store_->session(session.id)->statusChangedAt);
  }
  EXPECT_THAT(liveIds, ElementsAre("idle", "review", "waiting", "working", "starting"));
  // Inserted last but created first: order follows createdAt, not insertion.
  store_->write([](WriteTransaction& tx) { tx.insert(makeSession("oldest", "p", "n", at(0))); });
  auto all = store_->sessions(true);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front().id, "error");
  EXPECT_EQ(all[1].id, "exited");
  EXPECT_EQ(all.back().id, "oldest");

  // A listing's fields come from the same rows as the whole records, the latest inserted first: a row
  // without a provider or detail has none, whatever the row before it had.
  store_->write([](WriteTransaction& tx) {
    // These two get both fields while their neighbours in the walk have none. A reader that reused
    // one listing without clearing it would carry the provider of error into the next row, and the
    // comparison would fail.
    for (const char* id : {"error", "idle"}) {
      auto session = *tx.session(id);
      session.provider = "openrouter";
      session.statusDetail = std::string("detalhe de ") + id;
      tx.update(session);
    }
  });
  for (bool finished : {false, true}) {
    std::map<std::string, Session> whole;
    for (auto& session : store_->sessions(finished)) whole.emplace(session.id, session);
    std::vector<std::string> visited;
    auto visit = [&](const SessionListing& listed) {
      const std::string id(listed.id);
      visited.push_back(id);
      // A failed assertion leaves this callback but not the test, so the walk goes on and the size
      // check after it still runs.
      ASSERT_TRUE(whole.contains(id)) << id;
      const Session& s = whole.at(id);
      EXPECT_EQ(listed.projectId, s.projectId);
      EXPECT_EQ(listed.name, s.name);
      EXPECT_EQ(listed.agent, s.agent);
      EXPECT_EQ(listed.provider, s.provider) << listed.id;
      EXPECT_EQ(listed.status, s.status);
      EXPECT_EQ(listed.statusDetail, s.statusDetail) << listed.id;
      EXPECT_EQ(listed.createdAt, s.createdAt);
      EXPECT_EQ(listed.statusChangedAt, s.statusChangedAt);
    };
    store_->read([&](ReadTransaction& tx) {
      EXPECT_EQ(tx.sessionCount(finished), whole.size());
      tx.forEachSessionListing(finished, visit);
    });
    EXPECT_EQ(visited.size(), whole.size());
    ASSERT_FALSE(visited.empty());
    EXPECT_EQ(visited.front(), "oldest");
  }
}

TEST_F(LookupsTest, TeamsMembersAndEdgesComeInTheirOrders) {
  store_->write([](WriteTransaction& tx) {
    tx.insert(makeProject("q", "Q", "/q"));
    auto backend = TeamRecord::create("t1000000", "p", "backend", std::nullopt, std::nullopt, at(1));
    auto other = TeamRecord::create("t2000000", "q", "Outra", std::nullopt, std::nullopt, at(2));
    tx.insert(backend);
    tx.insert(other);
    for (int n = 1; n <= 3; ++n) {
      // m1 to m3 are created at at(9), at(8) and at(7), against their insertion order, so the
      // expected m3, m2, m1 is oldest first.
      Session s = makeSession("m" + std::to_string(n), "p", "m", at(10 - n));
      s.teamId = "t1000000";
      s.isOrchestrator = n == 3;
      tx.insert(s);
    }
    tx.insert(TeamEdgeRecord{
        .id = "e2", .teamId = "t1000000", .fromSessionId = "m1", .toSessionId = "m2", .createdAt = at(5)});
    tx.insert(TeamEdgeRecord{.id = "e1",
                             .teamId = "t1000000",
                             .fromSessionId = "m2",
                             .toSessionId = "m1",
                             .kind = TeamEdgeKind::sequence,
                             .createdAt = at(4)});
  });
  // A team name matches whatever its case, unlike a session name, and an id prefix works as well.
  EXPECT_EQ(store_->findTeam("Backend").id, "t1000000");
  EXPECT_EQ(store_->findTeam("t2").id, "t2000000");
  EXPECT_THROW(store_->findTeam(""), ZuntaError);
  try {
    store_->findTeam("nada");
    ADD_FAILURE();
  } catch (const ZuntaError& error) {
    EXPECT_EQ(error.message(), "Não encontrado: equipe nada");
  }
  EXPECT_EQ(store_->teams().front().id, "t2000000");
  EXPECT_EQ(store_->teams("p").size(), 1u);
  EXPECT_THAT(ids(store_->sessionsInTeam("t1000000")), ElementsAre("m3", "m2", "m1"));
  std::vector<std::string> edges;
  for (const auto& e : store_->edgesInTeam("t1000000")) edges.push_back(e.id);
  EXPECT_THAT(edges, ElementsAre("e1", "e2"));
  EXPECT_EQ(store_->allTeamEdges().size(), 2u);
}

TEST_F(LookupsTest, ProjectsComeInCaseInsensitiveNameOrder) {
  store_->write([](WriteTransaction& tx) {
    tx.insert(makeProject("b", "beta", "/b"));
    tx.insert(makeProject("a", "Alfa", "/a"));
    tx.insert(makeProject("c", "Ágora", "/c"));
  });
  std::vector<std::string> names;
  for (const auto& p : store_->projects()) names.push_back(p.name);
  // By bytes Ágora would come last and P before beta. The expected order ignores case and sorts Á
  // as A, so g before l puts Ágora ahead of Alfa.
  EXPECT_THAT(names, ElementsAre("Ágora", "Alfa", "beta", "P"));
  const std::map<std::string, std::string> byId = store_->projectNames();
  EXPECT_EQ(byId.size(), 4u);
  EXPECT_EQ(byId.at("c"), "Ágora");
}

TEST_F(LookupsTest, EventsBySessionAndAcrossSessions) {
  addSessions({{"s1", "a"}, {"s2", "b"}, {"s3", "c"}});
  store_->write([](WriteTransaction& tx) {
    const std::tuple<const char*, const char*, int> rows[] = {
        {"s1", "start", 3}, {"s1", "hook", 1}, {"s2", "exit", 2}, {"s2", "hook", 2}, {"s3", "hook", 9}};
    for (auto [session, kind, second] : rows) {
      auto event = SessionEvent::create(session, kind, std::nullopt, std::nullopt, at(second));
      tx.insert(event);
    }
  });
  std::vector<std::string> kinds;
  for (const auto& e : store_->events("s1")) kinds.push_back(e.kind);
  EXPECT_THAT(kinds, ElementsAre("hook", "start"));

  auto describe = [](const std::vector<SessionEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.sessionId + "/" + e.kind);
    return out;
  };
  // No session ids means no events, not the events of every session.
  EXPECT_TRUE(store_->events({}, std::nullopt, 10).empty());
  // An empty list of kinds filters nothing. The two events of s2 share at(2), and the tie goes to
  // the one inserted later, so hook precedes exit.
  EXPECT_THAT(describe(store_->events({"s1", "s2"}, std::vector<std::string>{}, 10)),
              ElementsAre("s1/start", "s2/hook", "s2/exit", "s1/hook"));
  EXPECT_THAT(describe(store_->events({"s1", "s2"}, std::vector<std::string>{"hook"}, 10)),
              ElementsAre("s2/hook", "s1/hook"));
  // The limit applies after sorting: the row at at(9) and the later of the two at at(2) remain.
  EXPECT_THAT(describe(store_->events({"s2", "s3"}, std::nullopt, 2)), ElementsAre("s3/hook", "s2/hook"));
}

}  // namespace
}  // namespace zunta::store::testing
