/*
 * Derives identifiers and highlights from the fields of a filled report: the project with the most
 * time, the busiest three hours and the busiest weekday. Everything is computed anew at each call
 * and nothing is stored, so the answers follow later changes to the fields. A later candidate has
 * to be strictly greater to win, which settles ties.
 */
#include "usage/report.h"

#include <charconv>
#include <chrono>

namespace zunta::usage {

std::string Report::ModelCost::id() const {
  return agent.value_or("?") + "/" + model;
}

std::string Report::DayValue::id() const {
  // whole seconds and the fraction apart: one double of nanoseconds would lose the fraction's digits
  const auto whole = std::chrono::floor<std::chrono::seconds>(day.time_since_epoch());
  // Rounding down keeps the remainder positive before 1970 too: -0.5 seconds splits into -1 and
  // 0.5.
  const double seconds = static_cast<double>(whole.count()) +
                         std::chrono::duration<double>(day.time_since_epoch() - whole).count();
  char buffer[64];
  // the shortest digits that read back as the same number, never in exponent form
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string number(buffer, written.ptr);
  if (number.find('.') == std::string::npos) number += ".0";
  return number + "-" + series;
}

std::optional<Report::ProjectTime> Report::topProject() const {
  if (projects.empty()) return std::nullopt;
  const ProjectTime* top = &projects.front();
  for (const auto& project : projects)
    if (project.seconds > top->seconds) top = &project;
  return *top;
}

std::optional<Report::PeakWindow> Report::peakWindow() const {
  std::array<double, 24> hours{};
  for (const auto& row : heatmap)
    for (size_t h = 0; h < hours.size() && h < row.size(); ++h) hours[h] += row[h];
  // Without this check an empty heatmap would give a peak at 0:00 with 0 seconds.
  bool any = false;
  for (double total : hours) any = any || total > 0;
  if (!any) return std::nullopt;
  PeakWindow peak{0, hours[0] + hours[1] + hours[2]};
  // The last start is 21, whose window takes the columns 21, 22 and 23; a later one would run past
  // the array.
  for (int s = 1; s <= 21; ++s) {
    const double total = hours[s] + hours[s + 1] + hours[s + 2];
    if (total > peak.seconds) peak = {s, total};
  }
  return peak;
}

std::optional<int> Report::busiestWeekday() const {
  std::optional<int> busiest;
  // Starting from 0, a row without time cannot win, so an empty heatmap answers none.
  double most = 0;
  for (size_t r = 0; r < heatmap.size(); ++r) {
    double total = 0;
    for (double seconds : heatmap[r]) total += seconds;
    if (total > most) {
      most = total;
      busiest = static_cast<int>(r);
    }
  }
  return busiest;
}

}  // namespace zunta::usage
