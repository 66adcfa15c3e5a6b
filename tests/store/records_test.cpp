/*
 * Checks that session, team and project records keep their values on the way into the database and
 * back, and on the way out to JSON. fullSession supplies a session with nearly all fields set,
 * makeSession one with the bare minimum, so both presence and absence are tested. Times start from
 * at(0), 2027-01-15 08:00:00 UTC, which the expected strings rely on. Tests that write sessions
 * use a fixture that inserts a project and a source session first, because the records refer to
 * them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "store/project_record.h"
#include "store/record_json.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

// dependsOn and teamId stay unset; the test that needs dependsOn sets it. worktreeSourceId points
// at the source session RecordsTest inserts. The fractions 1.5 and 200.25 are exact in binary, so
// plain equality works on them.
Session fullSession() {
  Session s = makeSession(uuid(1), uuid(100), "tarefa é longa", at(10));
  s.prompt = "faça /isto";
  s.provider = "zai";
  s.model = "m-1";
  s.branch = "zunta/x-1234";
  s.baseBranch = "main";
  s.usesWorktree = true;
  s.tmuxServer = "default";
  s.nativeId = "native";
  s.status = SessionStatus::exited;
  s.statusDetail = "bye";
  s.exitCode = -3;
  s.quovId = "q-1";
  s.updatedAt = at(20) + 123ms;
  s.statusChangedAt = at(21);
  s.finishedAt = at(22);
  s.seenAt = at(23);
  s.pinned = s.hidden = s.customName = s.isOrchestrator = true;
  s.compressor = "comp";
  s.roleId = "dev";
  s.roleTitle = "Dev";
  s.responsibilities = "code";
  s.worktreeSourceId = uuid(3);
  s.canvasX = 1.5;
  s.canvasY = -2;
  s.canvasWidth = 300;
  s.canvasHeight = 200.25;
  return s;
}

class RecordsTest : public StoreTest {
 protected:
  void SetUp() override {
    store_.emplace(open());
    store_->write([](WriteTransaction& tx) {
      tx.insert(makeProject(uuid(100), "Proj", "/p"));
      tx.insert(makeSession(uuid(3), uuid(100), "source", at(1)));
    });
  }
  std::optional<ZuntaStore> store_;
};

TEST(Records, NewSessionAndTeamStartAtTheirCreation) {
  Session s = makeSession(uuid(1), uuid(2), "n", at(5) + 7ms);
  EXPECT_EQ(s.updatedAt, s.createdAt);
  EXPECT_EQ(s.statusChangedAt, s.createdAt);
  EXPECT_FALSE(s.pinned || s.hidden || s.customName || s.isOrchestrator);
  EXPECT_FALSE(s.teamId || s.roleId || s.canvasX || s.finishedAt || s.exitCode);
  EXPECT_EQ(s.tmuxServer, "zunta");
  TeamRecord t = TeamRecord::create(uuid(9), uuid(2), "t", std::nullopt, "tpl", at(3));
  EXPECT_EQ(t.updatedAt, t.createdAt);
  EXPECT_EQ(s.shortId(), uuid(1).substr(0, 8));
  // An id shorter than eight characters is returned whole.
  EXPECT_EQ(shortId("abcde"), "abcde");
}

TEST(Records, EqualityAndHashCoverEveryField) {
  Session a = fullSession();
  Session b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Session>{}(a), std::hash<Session>{}(b));
  // One millisecond is the smallest step the database keeps, and it must already make two sessions
  // differ.
  b.updatedAt += 1ms;
  EXPECT_NE(a, b);
  std::unordered_set<Session> set{a, b};
  EXPECT_EQ(set.size(), 2u);
  TeamEdgeRecord e{.id = "e", .teamId = "t", .fromSessionId = "a", .toSessionId = "b", .createdAt = at(0)};
  TeamEdgeRecord f = e;
  f.interactionCount = 1;
  EXPECT_NE(e, f);
}

TEST_F(RecordsTest, EveryFieldSurvivesTheDatabase) {
  Session written = fullSession();
  written.dependsOn = uuid(3);
  store_->write([&](WriteTransaction& tx) { tx.insert(written); });
  EXPECT_EQ(store_->session(written.id), written);

  Session sparse = makeSession(uuid(4), uuid(100), "sparse", at(2));
  store_->write([&](WriteTransaction& tx) { tx.insert(sparse); });
  EXPECT_EQ(store_->session(sparse.id), sparse);
  // Reads past the record layer: an absent optional is stored as null, false as 0, and a date as
  // text with a space and three decimals.
  auto row = query("SELECT provider, usesWorktree, pinned, updatedAt FROM session WHERE id = ?", {sparse.id});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_TRUE(row[0].isNull("provider"));
  EXPECT_EQ(row[0].integer("usesWorktree"), 0);
  EXPECT_EQ(row[0].text("updatedAt"), "2027-01-15 08:00:02.000");
}

TEST_F(RecordsTest, DatesKeepMillisecondsOnly) {
  // 1.234567 s comes back as 1.234 s, cut and not rounded, which would give 1.235. JSON drops the
  // fraction altogether.
  Session s = makeSession(uuid(5), uuid(100), "n", at(0) + 1234567us);
  store_->write([&](WriteTransaction& tx) { tx.insert(s); });
  auto back = store_->session(s.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->createdAt, at(1) + 234ms);
  EXPECT_EQ(toJson(*back)["createdAt"], "2027-01-15T08:00:01Z");
}

TEST_F(RecordsTest, DateColumnsAcceptOtherSqliteForms) {
  // Some offsets worked out: the bare date is midnight, eight hours before at(0); 10:00:05+02:00
  // is 08:00:05 in UTC; 2028-03-01 is 410 days and 16 hours on, with the leap day of 2028 counted.
  const std::pair<const char*, TimePoint> forms[] = {
      {"2027-01-15", at(-8 * 3600)},
      {"2027-01-15 08:01", at(60)},
      {"2027-01-15T08:00:05", at(5)},
      {"2027-01-15 08:00:05.5", at(5) + 500ms},
      {"2027-01-15T10:00:05+02:00", at(5)},
      {"2027-01-15 08:00:05Z", at(5)},
      {"2027-01-16 08:00:00.001", at(86400) + 1ms},
      {"2028-03-01 00:00:00.000", at(35481600)},
      {"2027-01-15 08:00:59.999", at(59) + 999ms},  // the written form, read at its fixed places
      {"2027-01-15 07:59:60.000", at(0)},           // a leap second
  };
  for (auto [text, expected] : forms) {
    sql("UPDATE session SET createdAt = '" + std::string(text) + "' WHERE id = '" + uuid(3) + "'");
    EXPECT_EQ(store_->session(uuid(3))->createdAt, expected) << text;
  }
  // A number is taken as Unix seconds. at(0) is 1800000000, so 1800000007.25 is 250 ms after
  // at(7).
  sql("UPDATE session SET createdAt = 1800000007.25 WHERE id = '" + uuid(3) + "'");
  EXPECT_EQ(store_->session(uuid(3))->createdAt, at(7) + 250ms);
}

TEST_F(RecordsTest, ARowThatDoesNotFitFailsTheWholeRead) {
  const char* faults[] = {"status = 'Working'",
                          "createdAt = 'yesterday'",
                          "worktreePath = NULL",
                          "createdAt = '2027-13-15 08:00:00.000'",
                          "createdAt = '2027-01-15 08:0a:00.000'",
                          "createdAt = '2027-01-15 24:00:00.000'",
                          "createdAt = '2027-01-15 08:00:00.00a'",
                          "createdAt = '2027-01-00 08:00:00.000'"};
  sql("CREATE TABLE scratch AS SELECT * FROM session");
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    // The copy is made anew so that one fault does not carry into the next. CREATE TABLE AS copies
    // columns without their constraints, which is what lets worktreePath be set to null.
    sql("DROP TABLE IF EXISTS bad; CREATE TABLE bad AS SELECT * FROM session; UPDATE bad SET " +
        std::string(fault));
    auto decoded = [&] {
      return store_->read([](ReadTransaction& tx) { return tx.fetch<Session>("SELECT * FROM bad"); });
    };
    try {
      decoded();
      ADD_FAILURE() << "decoded";
    } catch (const DatabaseError& error) {
      // The text up to the first space is the column's name, such as createdAt, and the error has
      // to mention it.
      std::string column = std::string(fault).substr(0, std::string(fault).find(' '));
      EXPECT_NE(std::string(error.what()).find(column), std::string::npos) << error.what();
    }
  }
  // The same fault in the real table: the store's own list throws and does not skip the row.
  sql("UPDATE session SET status = 'Working'");
  EXPECT_THROW(store_->sessions(), DatabaseError);
}

TEST(RecordsJson, KeysAreFieldNamesAndAbsentOptionalsAreLeftOut) {
  Session s = makeSession(uuid(1), uuid(2), "n", at(0) + 999ms);
  auto json = toJson(s);
  EXPECT_FALSE(json.contains("provider"));
  EXPECT_FALSE(json.contains("statusDetail"));
  EXPECT_EQ(json["status"], "working");
  EXPECT_EQ(json["usesWorktree"], false);
  EXPECT_EQ(json["createdAt"], "2027-01-15T08:00:00Z");
  // Sixteen fields have a value in any session. fullSession adds twenty optional ones, hence 16 +
  // 20 = 36 below.
  EXPECT_EQ(json.size(), 16u);  // no key for any absent optional

  auto full = toJson(fullSession());
  EXPECT_EQ(full.size(), 36u);  // all but dependsOn and teamId
  EXPECT_EQ(full["exitCode"], -3);
  EXPECT_EQ(full["canvasHeight"], 200.25);
  EXPECT_EQ(full["prompt"], "faça /isto");

  TeamEdgeRecord e{.id = "e",
                   .teamId = "t",
                   .fromSessionId = "a",
                   .toSessionId = "b",
                   .kind = TeamEdgeKind::handoff,
                   .lastDirection = TeamEdgeDirection::reverse,
                   .createdAt = at(0)};
  auto edge = toJson(e);
  EXPECT_EQ(edge["kind"], "handoff");
  EXPECT_EQ(edge["lastDirection"], "reverse");
  EXPECT_EQ(edge["interactionCount"], 0);
  EXPECT_FALSE(edge.contains("lastActivityAt"));
}

TEST(RecordsJson, PrintedFormSortsKeysAndEscapesSlashes) {
  auto array = nlohmann::json::array({toJson(makeProject("p", "a/b", "/x/y"))});
  std::string text = printedJson(array);
  // A slash is written with a backslash before it, which JSON allows and a parser reads back as a
  // plain slash, as the last check shows.
  EXPECT_NE(text.find(R"("path": "\/x\/y")"), std::string::npos) << text;
  EXPECT_LT(text.find("\"createdAt\""), text.find("\"id\""));
  EXPECT_LT(text.find("\"name\""), text.find("\"path\""));
  EXPECT_EQ(nlohmann::json::parse(text)[0]["name"], "a/b");
}

TEST(Records, GeneralProjectIsTheHomeFolderExactly) {
  zunta::testing::TempFolder home;
  zunta::testing::ScopedEnv env;
  // The path carries a dot, a detour through sub and a trailing slash, and generalPath() has to
  // reduce it to the plain folder. isGeneral() does no such tidying, so a trailing slash is enough
  // to fail it.
  env.set("HOME", (home.path() / "." / "sub" / "..").string() + "/");
  std::string general = home.path().string();
  EXPECT_EQ(Project::generalPath(), general);
  EXPECT_TRUE(makeProject("p", "Geral", general).isGeneral());
  EXPECT_FALSE(makeProject("p", "Geral", general + "/").isGeneral());
  EXPECT_EQ(Project::generalName, "Geral");
}

}  // namespace
}  // namespace zunta::store::testing
