// Age groups: the viewer percentage by age group and gender, summed over the genders.
#include <algorithm>
#include <map>
#include <utility>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"

namespace commands::analytics {

json AgeGroupStat::to_json() const {
  json o = json::object();
  o["age_group"] = age_group;
  o["display_name"] = display_name;
  o["views"] = views;
  o["percentage"] = percentage;
  return o;
}

// A code missing from the table comes back unchanged.
std::string age_group_label(const std::string& code) {
  static constexpr std::pair<const char*, const char*> labels[] = {
      {"age13-17", "13-17"},
      {"age18-24", "18-24"},
      {"age25-34", "25-34"},
      {"age35-44", "35-44"},
      {"age45-54", "45-54"},
      {"age55-64", "55-64"},
      {"age65-", "65+"},
  };
  return label_or_key(labels, code);
}

core::Result<std::vector<AgeGroupStat>> fetch_age_demographics(const ReportRange& range) {
  const ListReport list{"[YouTube Age]", "Age demographics", "age demographics"};
  log_list_start(list, range);
  QV_TRY(fetched, fetch_list_report(list, range, {{"metrics", "viewerPercentage"}, {"dimensions", "ageGroup,gender"}}));
  const auto& [answer, report] = fetched;
  constexpr const char* kLogPrefix = "[YouTube Age]";
  // An empty report is an error here, not an empty list. The full body goes to the diagnostic log,
  // and only 500 bytes of it go into the message.
  if (report.rows.empty()) {
    core::diag("{} ERROR: API returned empty rows!", kLogPrefix);
    core::diag("{} Full response: {}", kLogPrefix, answer.body);
    return core::err(
        "YouTube returned no age demographic data. This usually means: (1) insufficient viewership for demographic "
        "analysis, (2) channel is too new, or (3) privacy thresholds not met. Full API response: " +
        excerpt_bytes(answer.body, 500));
  }

  // Byte-wise order of the codes: "age13-17" ... "age65-".
  std::map<std::string, double> sums;
  // With dimensions ageGroup,gender, cell 2 is viewerPercentage. Each age group sums its gender
  // rows: age18-24 with 10.5 for male and 7.5 for female gives 18.0. Rows without a text code are
  // skipped, and a missing or non-number cell adds 0.
  for (const auto& row : report.rows) {
    auto code = text_cell(row, 0);
    if (!code) continue;
    sums[*code] += number_cell(row, 2);
  }
  std::vector<AgeGroupStat> out;
  // `views` is always 0 and `percentage` holds the sum. Output follows the map's key order.
  for (const auto& [code, sum] : sums) out.push_back({code, age_group_label(code), 0, sum});
  log_list_end(list, out.size(), "age groups");
  return out;
}

}  // namespace commands::analytics
