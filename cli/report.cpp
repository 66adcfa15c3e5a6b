// `zunta report`: time, sessions, cost, peak hours, projects and models of a day, week, month or
// custom period, after collecting every session's new replies.
#include <fmt/format.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "foundation/icu_text.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/user_locale.h"
#include "frame.h"
#include "shared.h"
#include "store/zunta_store.h"
#include "usage/price_table.h"
#include "usage/report_service.h"
#include "usage/usage_collector.h"

namespace zunta::cli {
namespace {

using usage::ReportCalendar;
using usage::ReportPeriod;
using usage::TimePoint;

// Giving from selects a custom period and makes day, month and previous irrelevant. Otherwise day
// wins over month, and with neither the period is a week.
struct ReportOptions {
  bool day = false;
  bool week = false;  // the default period: never consulted
  bool month = false;
  int previous = 0;
  std::optional<std::string> from;
  std::optional<std::string> to;
};

// A "yyyy-MM-dd" date as the start of that day in the calendar's zone. Text in any other form, or a
// day beyond what the report's time holds, is a usage error naming it.
std::optional<TimePoint> parseDay(const std::optional<std::string>& text, const ReportCalendar& calendar) {
  if (!text) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd"), icu::Locale::getRoot(), status);
  // Read as a Gregorian date in UTC, where every midnight exists; the day starts in the user's zone.
  format.adoptCalendar(new icu::GregorianCalendar(*icu::TimeZone::getGMT(), status));
  // Strict parsing refuses a date such as 2026-02-30 instead of rolling it over into March.
  format.setLenient(false);
  const icu::UnicodeString input = foundation::toUnicode(*text);
  icu::ParsePosition position(0);
  const UDate parsed = format.parse(input, position);
  // A second UTC calendar splits the parsed instant back into year, month and day. Using the
  // user's zone here could shift the date by one day.
  icu::GregorianCalendar fields(*icu::TimeZone::getGMT(), status);
  fields.setTime(parsed, status);
  // The index check catches trailing text: "2026-11-15x" parses up to index 10, but the input has
  // length 11.
  if (U_FAILURE(status) || position.getErrorIndex() >= 0 || position.getIndex() != input.length())
    throw UsageError("Data inválida: " + foundation::displayLine(*text) + " (use AAAA-MM-DD)");
  try {
    // ICU counts months from 0, so November arrives as 10 and is passed on as 11.
    return calendar.startOfDay(fields.get(UCAL_EXTENDED_YEAR, status), fields.get(UCAL_MONTH, status) + 1,
                               fields.get(UCAL_DATE, status));
  } catch (const std::out_of_range&) {
    throw UsageError("Data fora do intervalo suportado: " + foundation::displayLine(*text));
  }
}

ReportPeriod choosePeriod(const ReportOptions& options, const ReportCalendar& calendar, TimePoint now) {
  // Both dates are parsed before the branch, so a malformed --to is refused even when --from is
  // absent.
  const auto from = parseDay(options.from, calendar);
  const auto to = parseDay(options.to, calendar);
  if (from) {
    // Without --to, a custom period runs up to the present moment.
    TimePoint end = now;
    try {
      // The end of a period is exclusive, while --to names its last day. For 2026-11-15 the end
      // becomes the start of 2026-11-16, so the whole of the 15th counts.
      if (to) end = calendar.startOfDay(calendar.addDays(*to, 1));
    } catch (const std::out_of_range&) {
      throw UsageError("Data fora do intervalo suportado: " + foundation::displayLine(*options.to));
    }
    // No check of start against end: a --from after --to is an empty period.
    return {ReportPeriod::Kind::custom, *from, end};
  }
  const auto kind = options.day     ? ReportPeriod::Kind::day
                    : options.month ? ReportPeriod::Kind::month
                                    : ReportPeriod::Kind::week;
  // Going back is a negative shift: --previous 1 becomes -1, and a negative value moves forward.
  // INT_MIN has no positive counterpart in an int, so negating it would overflow; INT_MAX stands
  // in for it.
  const int back = options.previous == INT_MIN ? INT_MAX : -options.previous;
  try {
    return ReportPeriod::containing(now, kind, calendar).shifted(back, calendar);
  } catch (const std::out_of_range&) {
    throw UsageError("--previous fora do intervalo suportado: " + std::to_string(options.previous));
  }
}

// "1h05" from an hour on, "59 min" below.
std::string duration(double seconds) {
  // Fractions of a second and then leftover seconds are dropped, not rounded: 3900 gives "1h05",
  // 3599 gives "59 min" and 59 gives "0 min".
  const auto whole = static_cast<int64_t>(seconds);
  if (whole >= 3600) return fmt::format("{}h{:02d}", whole / 3600, (whole % 3600) / 60);
  return fmt::format("{} min", whole / 60);
}

std::string money(double usd) {
  // Two decimals, so a small nonzero cost such as 0.004 appears as "US$ 0.00".
  return fmt::format("US$ {:.2f}", usd);
}

// The medium date style of the user's locale, in the report's calendar and zone.
std::string mediumDate(TimePoint t, const ReportCalendar& calendar) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
      icu::DateFormat::kMedium, foundation::userLocale(host().environment(), "LC_TIME")));
  // ICU may fail to create the format; the date is then left blank and the report still prints.
  if (!format) return {};
  // setCalendar stores a copy, so the format does not take ownership of the report's calendar.
  format->setCalendar(calendar.icu());
  icu::UnicodeString text;
  // UDate counts milliseconds since the epoch. Rounding down keeps instants before 1970 in the
  // right millisecond too, where truncation would move them forward.
  format->format(
      static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count()), text);
  return foundation::toUtf8(text);
}

void print(const usage::Report& report, const ReportCalendar& calendar) {
  // One second is taken off the exclusive end so that the last included day is shown: an end at
  // midnight on the 16th prints the 15th.
  std::cout << mediumDate(report.period.start, calendar) << " até "
            << mediumDate(report.period.end - std::chrono::seconds(1), calendar) << "\n"
            << "tempo de agente: " << duration(report.agentSeconds)
            << "   esperando você: " << duration(report.waitingSeconds) << "\n"
            << "sessões: " << report.sessionsCreated << " criadas, " << report.sessionsActive
            << " com atividade\n"
            << "custo estimado: " << money(report.cost) << "\n";
  // The peak is a three-hour window, so a start of 14 prints "14h às 17h". The line is omitted
  // when there is no peak.
  if (auto peak = report.peakWindow())
    std::cout << "pico: " << peak->startHour << "h às " << peak->startHour + 3 << "h\n";
  if (!report.projects.empty()) {
    std::vector<std::vector<std::string>> rows{{"PROJETO", "TEMPO", "ESPERANDO", "SESSÕES", "CUSTO"}};
    // At most 15 projects are shown, in the order the report gives them; the totals above come
    // from the report itself and not from these rows.
    for (size_t i = 0; i < std::min<size_t>(report.projects.size(), 15); ++i) {
      const auto& p = report.projects[i];
      rows.push_back({p.project, duration(p.seconds), duration(p.waitingSeconds), std::to_string(p.sessions),
                      money(p.cost)});
    }
    std::cout << "\nprojetos:\n";
    printTable(rows);
  }
  if (!report.costByModel.empty()) {
    std::vector<std::vector<std::string>> rows{{"AGENTE", "MODELO", "RESPOSTAS", "CUSTO"}};
    for (size_t i = 0; i < std::min<size_t>(report.costByModel.size(), 10); ++i) {
      const auto& m = report.costByModel[i];
      // Replies whose agent is not recorded are listed under "?".
      rows.push_back({m.agent.value_or("?"), m.model, std::to_string(m.turns), money(m.cost)});
    }
    std::cout << "\nmodelos:\n";
    printTable(rows);
  }
}

// Runs in a fixed order: choose the period, collect usage into the store, then build the report
// from that same store. Reporting before collecting would miss the newest replies.
void run(const ReportOptions& options) {
  const auto paths = standardPaths();
  store::ZuntaStore store(paths);
  // Options that name no period fail before anything is collected.
  const ReportCalendar calendar = ReportCalendar::current(host().environment());
  // The current time is read once, before collecting, so an open-ended custom period stops at this
  // moment however long the collection takes.
  const ReportPeriod period = choosePeriod(options, calendar, std::chrono::system_clock::now());
  usage::UsageCollector(store, usage::PriceTable::load(paths), host().environment()).collectAll();
  print(usage::ReportService(store, calendar).report(period), calendar);
}

}  // namespace

void addReport(Command& root) {
  // Shared with the callback, which runs after parsing has filled the fields and after this
  // function has returned.
  auto options = std::make_shared<ReportOptions>();
  Command command =
      root.subcommand("report", "Resumo de um período: tempo de agente, sessões, custo e projetos.");
  command.footer(
      "Exemplos: zunta report --week   zunta report --month --previous 1   zunta report --from 2026-11-01 "
      "--to 2026-11-15");
  command.flag("--day", options->day);
  command.flag("--week", options->week);
  command.flag("--month", options->month);
  command.option("--previous", options->previous, "Quantos períodos para trás.");
  command.option("--from", options->from, "Início (AAAA-MM-DD).");
  command.option("--to", options->to, "Fim, inclusivo (AAAA-MM-DD).");
  command.run([options] { run(*options); });
}

}  // namespace zunta::cli
