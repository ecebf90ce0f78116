// Audience countries: the channel's total views, then views and minutes by country with each
// country's share.
#include <utility>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"

namespace commands::analytics {

json CountryStat::to_json() const {
  json o = json::object();
  o["country_code"] = country_code;
  o["country_name"] = country_name;
  o["views"] = views;
  o["watch_time_minutes"] = watch_time_minutes;
  o["percentage"] = percentage;
  return o;
}

// An unlisted code comes back unchanged as its own name.
std::string country_name_for_code(const std::string& code) {
  static constexpr std::pair<const char*, const char*> names[] = {
      {"US", "United States"}, {"GB", "United Kingdom"}, {"CA", "Canada"},
      {"AU", "Australia"},     {"DE", "Germany"},        {"FR", "France"},
      {"BR", "Brazil"},        {"IN", "India"},          {"JP", "Japan"},
      {"MX", "Mexico"},        {"ES", "Spain"},          {"IT", "Italy"},
      {"NL", "Netherlands"},   {"RU", "Russia"},         {"KR", "South Korea"},
      {"ID", "Indonesia"},     {"PH", "Philippines"},    {"TH", "Thailand"},
      {"VN", "Vietnam"},       {"PL", "Poland"},         {"TR", "Turkey"},
      {"AR", "Argentina"},     {"CO", "Colombia"},       {"CL", "Chile"},
      {"PK", "Pakistan"},      {"BD", "Bangladesh"},     {"NG", "Nigeria"},
      {"EG", "Egypt"},         {"ZA", "South Africa"},   {"SA", "Saudi Arabia"},
      {"AE", "United Arab Emirates"}, {"MY", "Malaysia"}, {"SG", "Singapore"},
      {"HK", "Hong Kong"},     {"TW", "Taiwan"},         {"NZ", "New Zealand"},
      {"SE", "Sweden"},        {"NO", "Norway"},         {"DK", "Denmark"},
      {"FI", "Finland"},       {"BE", "Belgium"},        {"AT", "Austria"},
      {"CH", "Switzerland"},   {"PT", "Portugal"},       {"GR", "Greece"},
      {"CZ", "Czech Republic"}, {"RO", "Romania"},       {"HU", "Hungary"},
      {"IE", "Ireland"},       {"IL", "Israel"},         {"UA", "Ukraine"},
  };
  return label_or_key(names, code);
}

// Rows with fewer than two cells are skipped, and a non-integer views cell counts as 0.
int64_t sum_row_views(const std::vector<Row>& rows) {
  int64_t sum = 0;
  for (const auto& row : rows)
    if (row.size() >= 2) sum += integer_cell(row, 1);
  return sum;
}

core::Result<std::vector<CountryStat>> fetch_audience_countries(const ReportRange& range) {
  const ListReport list{"[YouTube Countries]", "Countries", "countries"};
  log_list_start(list, range);

  // Only a transport failure of the total request ends the command, carrying this context.
  QV_TRY(total_answer, get_with_token(reports_endpoint(), report_pairs(range, {{"metrics", "views"}}), range.access_token)
      .context("Network error getting total views"));
  int64_t total = 0;
  // A failing status, an unreadable body or a report without rows leaves the total at 0 and the
  // command goes on.
  if (total_answer.success())
    if (auto report = parse_analytics_response(total_answer.body); report.ok())
      total = integer_cell(first_row(*report), 0);
  core::diag("{} Total channel views: {}", list.prefix, total);

  // At most 20 countries, most viewed first.
  QV_TRY(fetched, fetch_list_report(list, range,
                                    {{"metrics", "views,estimatedMinutesWatched"},
                                     {"dimensions", "country"},
                                     {"sort", "-views"},
                                     {"maxResults", "20"}}));
  const AnalyticsResponse* report = &fetched.second;

  // The channel total is used when it is at least 1, otherwise the views of the listed rows. With
  // a total of 1000, a country with 250 views gets 25.0. With the fallback the listed shares add
  // up to 100, while with the total they can add up to less.
  const int64_t denominator = total >= 1 ? total : sum_row_views(report->rows);
  std::vector<CountryStat> out;
  for (const auto& row : report->rows) {
    // Rows without a text code in cell 0 are skipped.
    auto code = text_cell(row, 0);
    if (!code) continue;
    CountryStat s;
    // The name is looked up before the code is moved out of `code`.
    s.country_name = country_name_for_code(*code);
    s.country_code = std::move(*code);
    s.views = integer_cell(row, 1);
    s.watch_time_minutes = number_cell(row, 2);
    // A denominator of 0, with no total and no row views, gives every country 0.0.
    s.percentage = denominator > 0 ? static_cast<double>(s.views) / static_cast<double>(denominator) * 100.0 : 0.0;
    out.push_back(std::move(s));
  }
  log_list_end(list, out.size(), "countries");
  return out;
}

}  // namespace commands::analytics
