// `zunta report` as a new user runs it: a database the test fills with sessions, status events and
// usage rows, in a fixed past range and around the run's own date, in São Paulo time (UTC-3) and
// Brazilian Portuguese. The expected figures come from the test's own walk over the rows it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "support/support.h"

namespace zunta::testing {
namespace {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Given to the test process and to the program alike, so both cut days at the same instants.
constexpr const char* kZone = "America/Sao_Paulo";

// Local wall time in the test's zone through the C library, apart from the program's ICU calendar.
Time local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // mktime brings fields that are out of range back into the calendar, and callers count on it:
  // day 0 is the last day of the month before, and month 13 is January of the next year. TZ must
  // already be set to kZone.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Lets the C library decide whether summer time was in force on that date.
  fields.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&fields));
}

// The inverse of local(). Callers use tm_wday, where Sunday is 0, to find the start of a week.
std::tm fieldsOf(Time t) {
  const std::time_t seconds = Clock::to_time_t(t);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

// The database text below holds whole seconds, so a time kept with its fraction would differ from
// the one the program reads back.
Time wholeSecond(Time t) {
  return std::chrono::floor<seconds>(t);
}

// Stored times are UTC: local midnight of 1 November 2026 becomes `2026-11-01 03:00:00.000`. A
// fraction of a second is lost here, because the milliseconds are fixed text.
std::string dbTime(Time t) {
  const std::time_t seconds = Clock::to_time_t(t);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000", &fields);
  return text;
}

// Position 10 is the space between date and time, so `2026-11-01 03:00:00.000` becomes
// `2026-11-01T03:00:00.000Z`.
std::string isoTime(Time t) {
  std::string text = dbTime(t);
  text[10] = 'T';
  return text + "Z";
}

// "19 de dez. de 2026"
std::string mediumDate(Time t) {
  // Spelled out here so that the expected dates do not come from the same library as the
  // program's. tm_mon starts at 0 and indexes the list directly.
  static const char* months[] = {"jan.", "fev.", "mar.", "abr.", "mai.", "jun.",
                                 "jul.", "ago.", "set.", "out.", "nov.", "dez."};
  const std::tm f = fieldsOf(t);
  return std::to_string(f.tm_mday) + " de " + months[f.tm_mon] + " de " + std::to_string(f.tm_year + 1900);
}

// Seconds are cut off, not rounded: 66000 s gives `18h20`, 2700 s gives `45 min` and 59 s gives `0
// min`. An hour or more takes the first form.
std::string duration(double s) {
  const auto whole = static_cast<int64_t>(s);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lldh%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole % 3600 / 60));
  else
    std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(whole / 60));
  return text;
}

std::string money(double usd) {
  char text[32];
  std::snprintf(text, sizeof text, "US$ %.2f", usd);
  return text;
}

// Counts the bytes that do not continue a UTF-8 character. `SESSÕES` has 8 bytes but 7 characters,
// and padding by bytes would shift its column by one.
size_t characters(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Needs at least one row, and no row longer than the first, which sets the number of columns.
// Cells are padded to the widest plus two: `loja` under `PROJETO` gets 7 - 4 + 2 = 5 spaces. The
// last cell gets none, so lines do not end in blanks.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (size_t j = 0; j < row.size(); ++j) widths[j] = std::max(widths[j], characters(row[j]));
  std::string out;
  for (const auto& row : rows) {
    for (size_t j = 0; j < row.size(); ++j) {
      out += row[j];
      if (j + 1 < row.size()) out += std::string(widths[j] - characters(row[j]) + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

// `imported` gives the row a quovId. In expected() it also lets the session's time be estimated
// from its replies when it has no status events of its own.
struct SessionRow {
  std::string id, project;
  Time created;
  bool imported = false;
};
struct EventRow {
  std::string session, status;
  Time at;
};
// Fields left empty are stored as NULL. The report then shows `?` for the agent and `desconhecido`
// for the model.
struct UsageRow {
  std::optional<std::string> session;
  std::optional<std::string> agent, model;
  double cost;
  Time at;
};

// Keeps each row twice: session(), event() and usage() write it to the database and to a vector,
// and expected() works out the report from the vectors alone. A row that reaches the database in
// another way has to be added to the vectors by hand.
class ReportCommand : public ::testing::Test {
 protected:
  ReportCommand() {
    // The test's own process needs the zone too, because local() and fieldsOf() go through the C
    // library. tzset() makes it take up the new value, as localtime_r need not look at TZ by
    // itself.
    env.set("TZ", kZone);
    ::tzset();
    sandbox.set("TZ", kZone);
    sandbox.set("LC_ALL", "pt_BR.UTF-8");
    // Has to come before the inserts, which need the tables to exist. EXPECT is used because
    // ASSERT returns from the function, which a constructor does not allow.
    auto created = sandbox.run({"report"});  // a new user's first run makes the database
    EXPECT_EQ(created.status, 0) << created.err;
    for (const auto& [id, name] : projectNames)
      sandbox.sql(R"(INSERT INTO "project" ("id","name","path","createdAt") VALUES (?, ?, ?, ?))",
                  {id, name, "/work/" + name, dbTime(local(2026, 1, 1))});
  }
  ~ReportCommand() override { ::tzset(); }

  // The id also serves as the session's name and as the end of its tmux name. The creation time
  // fills all three time columns.
  void session(const SessionRow& row, const std::optional<std::string>& nativeId = std::nullopt) {
    sessions.push_back(row);
    sandbox.sql(
        R"(INSERT INTO "session" ("id","projectId","name","agent","worktreePath","usesWorktree","tmuxName",
                "status","nativeId","quovId","createdAt","updatedAt","statusChangedAt")
                VALUES (?1, ?2, ?1, 'claude', '/work', 0, 'zunta_' || ?1, 'idle', ?3, ?4, ?5, ?5, ?5))",
        {row.id, row.project, nativeId.value_or(""), row.imported ? "quov-" + row.id : "",
         dbTime(row.created)});
    // Values are bound as strings, so a missing one goes in as '' and is turned into NULL here.
    // Left as '', the session would have an empty conversation id and an empty quovId instead of
    // none.
    sandbox.sql(
        R"(UPDATE "session" SET "nativeId" = NULLIF("nativeId", ''), "quovId" = NULLIF("quovId", ''))");
  }
  void event(const std::string& sessionId, const std::string& status, Time at,
             const std::string& kind = "status") {
    // An import event goes to the database but not into the vector: the report must not take it as
    // measured activity, and expected() would if it saw it.
    if (kind != "import:quov") events.push_back({sessionId, status, at});
    sandbox.sql(R"(INSERT INTO "event" ("sessionId","kind","status","at") VALUES (?, ?, ?, ?))",
                {sessionId, kind, status, dbTime(at)});
  }
  // The session, when given, must have been made with session() first, since expected() looks it
  // up with at(). Missing fields pass through '' to NULL as they do there.
  void usage(const UsageRow& row) {
    rows.push_back(row);
    sandbox.sql(R"(INSERT INTO "usage" ("sessionId","agent","model","costUsd","at") VALUES (?, ?, ?, ?, ?))",
                {row.session.value_or(""), row.agent.value_or(""), row.model.value_or(""),
                 std::to_string(row.cost), dbTime(row.at)});
    sandbox.sql(R"(UPDATE "usage" SET "sessionId" = NULLIF("sessionId", ''), "agent" = NULLIF("agent", ''),
                "model" = NULLIF("model", ''))");
  }
  // One Claude Code reply in a session's transcript, as the agent appends it.
  void reply(const std::string& nativeId, const std::string& messageId, int64_t input, int64_t output,
             Time at) {
    // The file is named after the conversation id, which ties the transcript to the session
    // holding that nativeId. Nothing is added to `rows` here: the caller pushes the usage row,
    // with its cost, that the report should make of this reply.
    const auto file = sandbox.claudeDir() / "projects" / "-work-api" / (nativeId + ".jsonl");
    // The whole file is read, extended and written back, so earlier replies stay in front of the
    // new one.
    std::string text = readText(file);
    text += R"({"type":"assistant","timestamp":")" + isoTime(at) + R"(","message":{"id":")" + messageId +
            R"(","model":"claude-sonnet-4-6","usage":{"input_tokens":)" + std::to_string(input) +
            R"(,"output_tokens":)" + std::to_string(output) + "}}}\n";
    writeText(file, text);
  }

  // What the report of [start, end) must print but its peak line, walked over the rows the test made.
  // Every session's last status event opens nothing, so only an interval cut at a past end meets the clock.
  std::string expected(Time start, Time end) const {
    // Points into `sessions`, which stays unchanged while this const method runs.
    std::map<std::string, const SessionRow*> byId;
    for (const auto& s : sessions) byId[s.id] = &s;
    struct Sums {
      double seconds = 0, waiting = 0, cost = 0;
      std::set<std::string> sessions;
    };
    // A project gets its entry on first use, through time or cost. One with neither has no entry
    // and so no line in the table.
    std::map<std::string, Sums> byProject;
    double agent = 0, waiting = 0, cost = 0;
    // `active` holds sessions with counted time inside the range. `measured` holds those with a
    // status event before `end`, even one before `start`, and keeps them out of the estimate
    // below.
    std::set<std::string> active, measured;
    for (const auto& s : sessions) {
      std::vector<EventRow> own;
      for (const auto& e : events)
        if (e.session == s.id && e.at < end) own.push_back(e);
      std::sort(own.begin(), own.end(), [](auto& a, auto& b) { return a.at < b.at; });
      if (!own.empty()) measured.insert(s.id);
      for (size_t i = 0; i < own.size(); ++i) {
        // Working and waiting open an interval; any other status, such as idle or review, just
        // ends the one before it.
        if (own[i].status != "working" && own[i].status != "waiting") continue;
        // An interval lasts until the session's next event. Events at or after `end` were dropped
        // above, so the last one left runs to `end`, or to now if that is earlier.
        const Time next = i + 1 < own.size() ? own[i + 1].at : std::min(end, Clock::now());
        // Cuts the interval to the range: working from 22:00 on 31 October to 02:00 on 1 November
        // leaves 2 h when the range starts at midnight.
        const Time from = std::max(own[i].at, start), to = std::min(next, end);
        // Skipped before the maps are touched, so an interval outside the range adds neither a
        // project line nor an active session.
        if (to <= from) continue;
        // One interval counts for 12 hours (43200 s) at most, measured after the cut: 09:00 to
        // 23:00 is 14 h and counts as 12.
        const double t = std::min(std::chrono::duration<double>(to - from).count(), 43200.0);
        (own[i].status == "working" ? agent : waiting) += t;
        (own[i].status == "working" ? byProject[s.project].seconds : byProject[s.project].waiting) += t;
        byProject[s.project].sessions.insert(s.id);
        active.insert(s.id);
      }
    }
    // Reply times inside the range, for imported sessions without measured events. Sessions that
    // have them are timed by those alone, so nothing is counted twice.
    std::map<std::string, std::vector<Time>> estimated;
    for (const auto& r : rows)
      if (r.session && byId.at(*r.session)->imported && !measured.contains(*r.session) && start <= r.at &&
          r.at < end)
        estimated[*r.session].push_back(r.at);
    for (auto& [id, times] : estimated) {
      std::sort(times.begin(), times.end());
      for (size_t i = 0; i < times.size(); ++i) {
        // The first reply counts for a minute, a gap of up to five minutes counts in full, and a
        // longer one counts for a minute again. Replies at 14:00, 14:03 and 14:30 give 60 + 180 +
        // 60 = 300 s, all of it agent time.
        const double gap = i == 0 ? 60 : std::chrono::duration<double>(times[i] - times[i - 1]).count();
        const double t = gap <= 300 ? gap : 60;
        agent += t;
        byProject[byId.at(id)->project].seconds += t;
        byProject[byId.at(id)->project].sessions.insert(id);
        active.insert(id);
      }
    }
    struct Model {
      std::string agent, model;
      double cost = 0;
      int turns = 0;
    };
    // A vector and not a map, so models stay in the order they were first met and the stable sort
    // below keeps that order between equal costs.
    std::vector<Model> models;
    for (const auto& r : rows) {
      if (r.at < start || r.at >= end) continue;
      cost += r.cost;
      // Usage without a session counts in the total and in the models table but belongs to no
      // project, so the project costs can add up to less than the total.
      if (r.session) byProject[byId.at(*r.session)->project].cost += r.cost;
      std::string label = r.model.value_or("desconhecido");
      // Drops the 7 characters of the prefix: `claude-opus-4-5` is shown as `opus-4-5`.
      if (label.starts_with("claude-")) label.erase(0, 7);
      auto found = std::find_if(models.begin(), models.end(), [&](const Model& m) {
        return m.agent == r.agent.value_or("?") && m.model == label;
      });
      // insert() can move the elements, so the iterator is taken again from its result.
      if (found == models.end()) found = models.insert(models.end(), Model{r.agent.value_or("?"), label});
      found->cost += r.cost;
      found->turns += 1;
    }
    // Counts by creation time alone. A session made earlier can still be active in the range
    // without being counted here.
    int64_t created = 0;
    for (const auto& s : sessions) created += start <= s.created && s.created < end;

    // `end` is exclusive, so the last day shown is the one a second before it: 16 November at
    // 00:00 prints as 15 November.
    std::string out = mediumDate(start) + " até " + mediumDate(end - seconds(1)) + "\n" +
                      "tempo de agente: " + duration(agent) + "   esperando você: " + duration(waiting) +
                      "\n" + "sessões: " + std::to_string(created) + " criadas, " +
                      std::to_string(active.size()) + " com atividade\n" + "custo estimado: " + money(cost) +
                      "\n";
    // Most agent time first, then highest cost. Waiting time has no part in the order, and full
    // ties stay in the order of the project ids.
    std::vector<std::pair<std::string, Sums>> projectList;
    for (const auto& [id, sums] : byProject) projectList.emplace_back(projectNames.at(id), sums);
    std::stable_sort(projectList.begin(), projectList.end(), [](auto& a, auto& b) {
      return a.second.seconds != b.second.seconds ? a.second.seconds > b.second.seconds
                                                  : a.second.cost > b.second.cost;
    });
    if (!projectList.empty()) {
      std::vector<std::vector<std::string>> cells{{"PROJETO", "TEMPO", "ESPERANDO", "SESSÕES", "CUSTO"}};
      for (const auto& [name, s] : projectList)
        cells.push_back({name, duration(s.seconds), duration(s.waiting), std::to_string(s.sessions.size()),
                         money(s.cost)});
      out += "\nprojetos:\n" + table(cells);
    }
    std::stable_sort(models.begin(), models.end(), [](auto& a, auto& b) { return a.cost > b.cost; });
    if (!models.empty()) {
      std::vector<std::vector<std::string>> cells{{"AGENTE", "MODELO", "RESPOSTAS", "CUSTO"}};
      for (const auto& m : models)
        cells.push_back({m.agent, m.model, std::to_string(m.turns), money(m.cost)});
      out += "\nmodelos:\n" + table(cells);
    }
    return out;
  }

  // expected() does not work out the peak hours, so that line is removed whole, with its line
  // break. Output without one comes back unchanged.
  static std::string withoutPeak(const std::string& out) {
    const auto at = out.find("pico: ");
    if (at == std::string::npos) return out;
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
  }

  ScopedEnv env;
  ZuntaSandbox sandbox;
  // Member initialisers run before the constructor's body, which inserts these projects.
  // expected() looks names up here, so it cannot serve a test that adds other projects.
  const std::map<std::string, std::string> projectNames{{"p1", "loja"}, {"p2", "api"}, {"p3", "docs"}};
  std::vector<SessionRow> sessions;
  std::vector<EventRow> events;
  std::vector<UsageRow> rows;
};

// 1 to 15 November 2026, local time: intervals cut at both edges, one capped at 12 hours, an imported
// session estimated from its replies, and a transcript reply collected by the report itself.
class ReportRange : public ReportCommand {
 protected:
  ReportRange() {
    // Created the evening before the range: the session counts as active but not among those
    // created.
    session({"s1", "p1", local(2026, 10, 31, 20)});
    event("s1", "working", local(2026, 10, 31, 22));
    event("s1", "idle", local(2026, 11, 1, 2));  // 2 h inside
    // Working for 2 h 30 min, then waiting for 30 min.
    event("s1", "working", local(2026, 11, 3, 14));
    event("s1", "waiting", local(2026, 11, 3, 16, 30));
    event("s1", "idle", local(2026, 11, 3, 17));
    session({"s2", "p1", local(2026, 11, 5, 9)});
    event("s2", "working", local(2026, 11, 5, 9));
    event("s2", "idle", local(2026, 11, 5, 23));  // 14 h, counted 12
    event("s2", "working", local(2026, 11, 15, 23));
    event("s2", "idle", local(2026, 11, 16, 1));  // 1 h inside
    // The conversation id matches the transcript written below, which is how the reply finds this
    // session.
    session({"s3", "p2", local(2026, 11, 10, 10)}, "conv-r1");
    event("s3", "working", local(2026, 11, 10, 10));
    event("s3", "waiting", local(2026, 11, 10, 10, 45));
    event("s3", "review", local(2026, 11, 10, 11));
    reply("conv-r1", "msg_1", 1'000'000, 100'000, local(2026, 11, 10, 10, 30));  // US$ 3.00 + 1.50
    // Pushed by hand and not through usage(): the database row has to come from the report reading
    // the transcript, and inserting it as well would count the cost twice.
    rows.push_back({"s3", "claude", "claude-sonnet-4-6", 4.5, local(2026, 11, 10, 10, 30)});
    session({"s4", "p3", local(2026, 11, 2), true});
    // The state is working and nothing follows it. Were this event measured, the time from 09:00
    // on would count as work instead of the 5 minutes estimated from the replies.
    event("s4", "working", local(2026, 11, 12, 9), "import:quov");
    usage({"s4", "claude", "claude-haiku-4-5", 0.10, local(2026, 11, 12, 14)});
    usage({"s4", "claude", "claude-haiku-4-5", 0.20, local(2026, 11, 12, 14, 3)});
    usage({"s4", "claude", "claude-haiku-4-5", 0.30, local(2026, 11, 12, 14, 30)});
    usage({"s1", "claude", "claude-opus-4-5", 1.25, local(2026, 11, 3, 15)});
    usage({"s2", "codex", "gpt-5", 2.00, local(2026, 11, 5, 10)});
    usage({"s2", "codex", "gpt-5", 9.00, local(2026, 11, 20, 10)});  // after the range
    // No session, agent or model: the cost shows in the total and in the `?` line, and in no
    // project.
    usage({std::nullopt, std::nullopt, std::nullopt, 0.05, local(2026, 11, 7, 12)});
  }
};

TEST_F(ReportRange, FromAndToPrintTheRangesFiguresAndTables) {
  // --to includes its day, so the range ends at midnight of 16 November. That is the `end` given
  // to expected() further down.
  auto result = sandbox.run({"report", "--from", "2026-11-01", "--to", "2026-11-15"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Written out by hand, so the figures do not rest on expected() alone. loja's 17h30 is 2 h + 2 h
  // 30 + 12 h + 1 h; with 45 min of api and 5 min of docs the total is 18h20. The projects' costs
  // sum to US$ 8.35, and the usage without a session brings it to 8.40. The peak is checked here
  // by its exact text.
  EXPECT_EQ(result.out,
            "1 de nov. de 2026 até 15 de nov. de 2026\n"
            "tempo de agente: 18h20   esperando você: 45 min\n"
            "sessões: 3 criadas, 4 com atividade\n"
            "custo estimado: US$ 8.40\n"
            "pico: 14h às 17h\n"
            "\n"
            "projetos:\n"
            "PROJETO  TEMPO   ESPERANDO  SESSÕES  CUSTO\n"
            "loja     17h30   30 min     2        US$ 3.25\n"
            "api      45 min  15 min     1        US$ 4.50\n"
            "docs     5 min   0 min      1        US$ 0.60\n"
            "\n"
            "modelos:\n"
            "AGENTE  MODELO        RESPOSTAS  CUSTO\n"
            "claude  sonnet-4-6    1          US$ 4.50\n"
            "codex   gpt-5         1          US$ 2.00\n"
            "claude  opus-4-5      1          US$ 1.25\n"
            "claude  haiku-4-5     3          US$ 0.60\n"
            "?       desconhecido  1          US$ 0.05\n");
  // Shows that the walk agrees with the figures above, which the tests around today's date rely
  // on, as they have no fixed text to compare with.
  EXPECT_EQ(withoutPeak(result.out), expected(local(2026, 11, 1), local(2026, 11, 16)));
  // the reply was collected once, by the report
  EXPECT_EQ(sandbox.sql(R"(SELECT COUNT(*) FROM "usage" WHERE "sessionId" = 's3')"), "1");
}

// A reversed range is not an error: the dates are printed as given, the sums are zero, and the
// peak line and tables are left out although the database holds rows between those dates.
TEST_F(ReportRange, FromAfterToIsAnEmptyReport) {
  auto result = sandbox.run({"report", "--from", "2026-11-15", "--to", "2026-11-01"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "15 de nov. de 2026 até 1 de nov. de 2026\n"
            "tempo de agente: 0 min   esperando você: 0 min\n"
            "sessões: 0 criadas, 0 com atividade\n"
            "custo estimado: US$ 0.00\n");
}

// Rows around the run's own date: today, the week before and this month, beside the November range.
class ReportNow : public ReportRange {
 protected:
  ReportNow() {
    const Time now = wholeSecond(Clock::now());
    const std::tm f = fieldsOf(now);
    today = local(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
    // Goes through the calendar instead of adding 24 hours. On the last day of a month the day
    // number runs over and mktime moves it to the 1st.
    tomorrow = local(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday + 1);
    // tm_wday is the number of days since Sunday: on Wednesday the 18th it is 3, and the week
    // starts on the 15th. A result of zero or below falls in the month before.
    week = local(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday - f.tm_wday);  // Brazilian weeks begin on Sunday
    month = local(f.tm_year + 1900, f.tm_mon + 1, 1);
    nextMonth = local(f.tm_year + 1900, f.tm_mon + 2, 1);
    // A quarter of the day so far, so the events below are in the past at any hour. At noon it is
    // 3 h: working from 03:00, waiting from 06:00, idle from 09:00. Just after midnight it can be
    // 0, and the intervals are then empty.
    const auto span = std::chrono::floor<seconds>((now - today) / 4);
    session({"s5", "p1", today + span});
    event("s5", "working", today + span);
    event("s5", "waiting", today + 2 * span);
    event("s5", "idle", today + 3 * span);
    usage({"s5", "claude", "claude-opus-4-5", 0.80, today + 2 * span});
    const std::tm w = fieldsOf(week);
    // The week's Sunday less 6 days is the Monday of the week before: from Sunday the 15th back to
    // the 9th.
    const Time lastWeek = local(w.tm_year + 1900, w.tm_mon + 1, w.tm_mday - 6, 10);  // its Monday, 10:00
    session({"s6", "p2", lastWeek});
    event("s6", "working", lastWeek);
    event("s6", "waiting", lastWeek + minutes(90));
    event("s6", "idle", lastWeek + minutes(120));
    usage({"s6", "claude", "claude-haiku-4-5", 0.70, lastWeek + minutes(15)});
    // Imported and without events, so its time is estimated: 60 s for the first reply and 240 s
    // for the one four minutes later.
    session({"s7", "p3", month, true});
    usage({"s7", "claude", "claude-haiku-4-5", 0.15, month + hours(36)});
    usage({"s7", "claude", "claude-haiku-4-5", 0.15, month + hours(36) + minutes(4)});
  }
  // Runs a report; a run that crossed midnight is tried once more.
  foundation::Shell::Result run(const std::vector<std::string>& args) {
    auto result = sandbox.run(args);
    if (Clock::now() >= tomorrow) result = sandbox.run(args);
    return result;
  }

  Time today, tomorrow, week, month, nextMonth;
};

TEST_F(ReportNow, MonthWeekAndDayAroundTodayMatchTheRows) {
  auto monthly = run({"report", "--month"});
  ASSERT_EQ(monthly.status, 0) << monthly.err;
  EXPECT_EQ(withoutPeak(monthly.out), expected(month, nextMonth));
  EXPECT_NE(monthly.out.find("\npico: "), std::string::npos) << monthly.out;

  const std::tm w = fieldsOf(week);
  // One week back is the seven days that end where this week begins, so `week` serves as the
  // exclusive end below.
  auto previousWeek = run({"report", "--week", "--previous", "1"});
  ASSERT_EQ(previousWeek.status, 0) << previousWeek.err;
  EXPECT_EQ(withoutPeak(previousWeek.out),
            expected(local(w.tm_year + 1900, w.tm_mon + 1, w.tm_mday - 7), week));
  // These are the figures of s6: 90 minutes of work and 30 of waiting.
  EXPECT_NE(previousWeek.out.find("tempo de agente: 1h30   esperando você: 30 min\n"), std::string::npos)
      << previousWeek.out;

  // a reply the agent wrote after the last collection is collected before the day's report
  reply("conv-r1", "msg_2", 2'000'000, 0, wholeSecond(Clock::now()));
  // Two million input tokens at US$ 3 per million cost 6.00. The row is added by hand because the
  // report itself collects the reply; with the 0.80 of s5 the day comes to the US$ 6.80 checked
  // below.
  rows.push_back({"s3", "claude", "claude-sonnet-4-6", 6.0, wholeSecond(Clock::now())});
  auto daily = run({"report", "--day"});
  ASSERT_EQ(daily.status, 0) << daily.err;
  EXPECT_EQ(withoutPeak(daily.out), expected(today, tomorrow));
  EXPECT_NE(daily.out.find("custo estimado: US$ 6.80\n"), std::string::npos) << daily.out;
  EXPECT_EQ(run({"report", "--day", "--month"}).out, daily.out);  // the day wins
}

// Which period the options choose, seen in the range line.
TEST_F(ReportCommand, OptionsChooseThePeriod) {
  const Time now = Clock::now();
  const std::tm f = fieldsOf(now);
  // Takes day numbers outside the month as well, since local() puts them right. `day(1, 1)` is the
  // first of next month.
  auto day = [&](int dayOfMonth, int monthOffset = 0) {
    return local(f.tm_year + 1900, f.tm_mon + 1 + monthOffset, dayOfMonth);
  };
  // The first line of a report for a range whose end is exclusive, hence the second taken off.
  auto range = [](Time start, Time end) {
    return mediumDate(start) + " até " + mediumDate(end - seconds(1)) + "\n";
  };
  const Time week = day(f.tm_mday - f.tm_wday);
  const std::string thisWeek = range(week, day(f.tm_mday - f.tm_wday + 7));
  // --to without --from does not change the period, while --from without --to runs until now. The
  // month wins over the week, and a negative --previous moves forward: -1 is next week.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, thisWeek},
      {{"--from", "2026-11-01"}, range(local(2026, 11, 1), now)},
      {{"--to", "2026-11-15"}, thisWeek},
      {{"--week", "--month"}, range(day(1), day(1, 1))},
      {{"--month", "--previous", "1"}, range(day(1, -1), day(1))},
      {{"--day", "--previous", "2"}, range(day(f.tm_mday - 2), day(f.tm_mday - 1))},
      {{"--previous", "-1"}, range(day(f.tm_mday - f.tm_wday + 7), day(f.tm_mday - f.tm_wday + 14))},
  };
  for (const auto& [options, expectedRange] : cases) {
    std::vector<std::string> args{"report"};
    args.insert(args.end(), options.begin(), options.end());
    auto result = sandbox.run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // The expected ranges were worked out before the runs, so they no longer hold once the date
    // has changed.
    if (Clock::now() - now > hours(1) || fieldsOf(Clock::now()).tm_mday != f.tm_mday)
      GTEST_SKIP() << "the day changed";
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), expectedRange)
        << ::testing::PrintToString(options);
    // The fixture has projects but no sessions or usage, so whatever the period, the rest is zeros
    // with no peak line and no tables.
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
              "tempo de agente: 0 min   esperando você: 0 min\n"
              "sessões: 0 criadas, 0 com atividade\n"
              "custo estimado: US$ 0.00\n");
  }
}

TEST_F(ReportCommand, ShowsTheFifteenProjectsWithTheMostTime) {
  // Project p works for 60 - p minutes: proj00 has 60, proj14 has 46 and proj15 has 45. With
  // sixteen projects and fifteen places, proj15 is the one left out.
  for (int p = 0; p < 16; ++p) {
    const std::string id = "q" + std::to_string(p),
                      name = "proj" + std::string(p < 10 ? "0" : "") + std::to_string(p);
    // Inserted directly, so projectNames does not know these ids and the checks below read the
    // printed table instead of calling expected(). The fixture's own three projects have no
    // activity and do not take up places.
    sandbox.sql(R"(INSERT INTO "project" ("id","name","path","createdAt") VALUES (?, ?, ?, ?))",
                {id, name, "/work/" + name, dbTime(local(2026, 1, 1))});
    session({"t" + std::to_string(p), id, local(2026, 1, 1)});
    event("t" + std::to_string(p), "working", local(2026, 11, 2, 8));
    event("t" + std::to_string(p), "idle", local(2026, 11, 2, 8) + minutes(60 - p));
  }
  auto result = sandbox.run({"report", "--from", "2026-11-02", "--to", "2026-11-02"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto table = result.out.substr(result.out.find("projetos:\n"));
  EXPECT_NE(table.find("\nproj14  "), std::string::npos) << table;
  EXPECT_EQ(table.find("proj15"), std::string::npos) << table;
  // The title, the header and fifteen projects make 17 lines. A blank line or a further table
  // would change the count.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 1 + 15) << table;
  EXPECT_EQ(result.out.find("modelos:"), std::string::npos);
}

// Dates that name no day, and periods beyond what the report's time holds, say so before anything
// else happens.
TEST_F(ReportCommand, DatesAndPeriodsItCannotReportAreUsageErrors) {
  // A bad date is refused even where the period would not use it, as with --to alone or --from
  // beside --day. 31 November has the right form but names no day. The last value is the smallest
  // 32-bit integer, whose negation does not fit in 32 bits.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--from", "amanha"}, "Data inválida: amanha (use AAAA-MM-DD)"},
      {{"--from", "2026/11/01", "--to", "2026-11-15"}, "Data inválida: 2026/11/01 (use AAAA-MM-DD)"},
      {{"--from", "2026-11-01x"}, "Data inválida: 2026-11-01x (use AAAA-MM-DD)"},
      {{"--from", "2026-11-31", "--day"}, "Data inválida: 2026-11-31 (use AAAA-MM-DD)"},
      {{"--to", "15/11/2026"}, "Data inválida: 15/11/2026 (use AAAA-MM-DD)"},
      {{"--from", "9999-12-01", "--to", "9999-12-31"}, "Data fora do intervalo suportado: 9999-12-01"},
      {{"--from", "1600-01-01", "--to", "1600-01-02"}, "Data fora do intervalo suportado: 1600-01-01"},
      {{"--from", "2026-01-01", "--to", "2262-04-11"}, "Data fora do intervalo suportado: 2262-04-11"},
      {{"--month", "--previous", "100000"}, "--previous fora do intervalo suportado: 100000"},
      {{"--day", "--previous", "-200000"}, "--previous fora do intervalo suportado: -200000"},
      {{"--previous", "-2147483648"}, "--previous fora do intervalo suportado: -2147483648"},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> args{"report"};
    args.insert(args.end(), options.begin(), options.end());
    auto result = sandbox.run(args);
    EXPECT_EQ(result.status, 64) << ::testing::PrintToString(options);
    EXPECT_EQ(result.out, "");
    // Just the start is compared, up to the line break after the message, so text may follow but
    // the message itself must match in full.
    EXPECT_TRUE(result.err.starts_with("Error: " + message + "\n")) << result.err;
  }
}

// Dates follow the usual order of the locale variables: a non-empty LC_ALL, then LC_TIME, then LANG.
TEST_F(ReportCommand, DatesTakeTheLocaleOfLcAllThenLcTimeThenLang) {
  // Fixed dates, so the whole output can be compared from one run to the next.
  const std::vector<std::string> args{"report", "--from", "2026-11-01", "--to", "2026-11-15"};
  const std::string portuguese = sandbox.run(args).out;
  // The runs below are compared with this text. If it were not in Portuguese, their agreement
  // would prove nothing.
  ASSERT_NE(portuguese.find(" até "), std::string::npos) << portuguese;
  // An empty string sets the variable to nothing and nullopt removes it; both must be passed over.
  // In the first case LANG is English, so reading it ahead of LC_TIME would show. Each case names
  // all three variables, so nothing carries over from the one before.
  const std::vector<std::map<std::string, std::optional<std::string>>> cases{
      {{"LC_ALL", ""}, {"LC_TIME", "pt_BR.UTF-8"}, {"LANG", "en_US.UTF-8"}},
      {{"LC_ALL", ""}, {"LC_TIME", std::nullopt}, {"LANG", "pt_BR.UTF-8"}},
      {{"LC_ALL", std::nullopt}, {"LC_TIME", ""}, {"LANG", "pt_BR.UTF-8"}},
  };
  for (const auto& variables : cases) {
    for (const auto& [name, value] : variables) value ? sandbox.set(name, *value) : sandbox.unset(name);
    auto result = sandbox.run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, portuguese) << ::testing::PrintToString(variables);
  }
}

TEST_F(ReportCommand, PreviousMustBeANumber) {
  auto result = sandbox.run({"report", "--previous", "x"});
  EXPECT_EQ(result.status, 64);
  EXPECT_EQ(result.out, "");
  // The message has to name the option and show the command's usage; the rest of its wording is
  // left open.
  EXPECT_NE(result.err.find("--previous"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Usage: zunta report"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zunta::testing
