// Video diagnostic dump: every basic metric of one video, its details, three breakdowns and eleven
// candidate formulas for the percentage that the last section looks for, as one plain text.
#include <algorithm>
#include <array>
#include <cmath>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"

namespace commands::analytics {

namespace {

// 23 metric names, which basic_metrics asks for in chunks of METRIC_CHUNK_SIZE rather than in one
// request.
constexpr std::array<const char*, 23> BASIC_METRICS = {
    "views", "estimatedMinutesWatched", "averageViewDuration", "averageViewPercentage", "engagedViews",
    "estimatedRevenue", "subscribersGained", "subscribersLost", "likes", "dislikes", "shares", "comments",
    "annotationImpressions", "annotationClickableImpressions", "annotationClicks", "annotationClickThroughRate",
    "annotationCloseRate", "cardImpressions", "cardClicks", "cardClickRate", "cardTeaserImpressions",
    "cardTeaserClicks", "cardTeaserClickRate"};
// With 23 metrics and chunks of 8, basic_metrics makes three requests: metrics 0 to 7, 8 to 15,
// and 16 to 22.
constexpr size_t METRIC_CHUNK_SIZE = 8;
// The percentage that formulas ranks its attempts against, by absolute distance.
constexpr double FORMULA_TARGET = 75.7;

struct FormulaAttempt {
  std::string label;
  double value;
};
// An attempt together with its value and its absolute distance from FORMULA_TARGET, which is the
// key formulas sorts on.
struct RankedAttempt {
  FormulaAttempt attempt;
  double value;
  double distance;
};

// Appends piece n times. The box lines pass a multi-byte UTF-8 character, so the result's byte
// length is n times the piece's byte length, not n.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Built once, on the first call, and reused for every heading and for the closing line.
const std::string& separator() {
  static const std::string s = repeat("═", 80);
  return s;
}

// Puts the title between two separator lines, with a leading newline so that sections stay apart.
void heading(std::string& dump, std::string_view title) {
  dump += "\n" + separator() + "\n" + std::string(title) + "\n" + separator() + "\n";
}

// Fixed notation with `decimals` digits; "NaN" for a value that is not a number.
std::string fixed(double v, int decimals) {
  // NaN and the infinities are caught first so they print as fixed words. Otherwise the precision
  // comes from the argument; for example, fixed(75.6789, 2) gives 75.68.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", v, decimals);
}

// The shortest form that reads back, without a fraction when whole (1234, not 1234.0).
std::string plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{}", v);
}

std::optional<json> parse_plain(const std::string& body) {
  // With exceptions turned off, nlohmann's parse returns a discarded value on bad input, and that
  // is turned into nullopt here.
  json v = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Returns null for a non-object or an absent key, so callers can chain lookups on answers they
// have not checked.
const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The first row of `rows` when it is a non-empty array whose first element is an array.
const json* first_row_of(const json& v) {
  const json* rows = member(v, "rows");
  if (!rows || !rows->is_array() || rows->empty() || !rows->front().is_array()) return nullptr;
  return &rows->front();
}

// Copies the JSON cells into a Row so that the shared integer_cell, number_cell and text_cell
// readers work on raw answers.
Row to_row(const json& cells) { return Row(cells.begin(), cells.end()); }

// Gives compact JSON text, so a string keeps its quotes; a missing member prints null.
std::string compact_or_null(const json* v) { return v ? v->dump() : "null"; }

// A failed chunk writes one line and the loop moves to the next chunk. An answer that parses but
// has no headers or no first row adds nothing to the dump.
void basic_metrics(std::string& dump, const ReportRange& range, const std::string& filter) {
  heading(dump, "SECTION 1: ALL AVAILABLE BASIC METRICS");
  for (size_t start = 0; start < BASIC_METRICS.size(); start += METRIC_CHUNK_SIZE) {
    std::string chunk;
    // std::min keeps the last chunk inside the array: start 16 stops at 23, which gives seven
    // names.
    for (size_t i = start; i < std::min(start + METRIC_CHUNK_SIZE, BASIC_METRICS.size()); ++i) {
      if (!chunk.empty()) chunk += ',';
      chunk += BASIC_METRICS[i];
    }
    auto answer = get_with_token(reports_endpoint(), report_pairs(range, {{"metrics", chunk}, {"filters", filter}}),
                                 range.access_token);
    if (!answer.ok()) {
      dump += fmt::format("  [{}]: Error - {}\n", chunk, answer.error());
      continue;
    }
    if (!answer->success()) {
      dump += fmt::format("  [{}]: {} (failed)\n", chunk, answer->status_text());
      continue;
    }
    auto v = parse_plain(answer->body);
    if (!v) continue;
    const json* headers = member(*v, "columnHeaders");
    const json* row = first_row_of(*v);
    if (!headers || !headers->is_array() || !row) continue;
    // Each column header is printed with the cell at the same index. A missing name prints ?, and
    // a short row prints null.
    for (size_t i = 0; i < headers->size(); ++i) {
      const json* name = member((*headers)[i], "name");
      dump += fmt::format("  {} = {}\n", name && name->is_string() ? name->get<std::string>() : "?",
                          i < row->size() ? (*row)[i].dump() : "null");
    }
  }
}

// Returns the video length in seconds for the formula section. A failed request, a failed parse or
// a missing item returns 0, which sets every length-based formula there to 0.
double video_details(std::string& dump, const ReportRange& range, const std::string& video_id) {
  heading(dump, "SECTION 2: VIDEO DETAILS (YouTube Data API)");
  double duration = 0.0;
  auto answer = get_with_token(videos_endpoint(), {{"part", "snippet,contentDetails,statistics,status"}, {"id", video_id}},
                               range.access_token);
  if (!answer.ok() || !answer->success()) return duration;
  auto v = parse_plain(answer->body);
  if (!v) return duration;
  const json* items = member(*v, "items");
  if (!items || !items->is_array() || items->empty()) return duration;
  const json& item = items->front();
  if (const json* snippet = member(item, "snippet")) {
    dump += fmt::format("  title = {}\n", compact_or_null(member(*snippet, "title")));
    dump += fmt::format("  publishedAt = {}\n", compact_or_null(member(*snippet, "publishedAt")));
  }
  if (const json* details = member(item, "contentDetails")) {
    const json* d = member(*details, "duration");
    // A missing or non-string duration passes an empty string to iso8601_duration_seconds.
    std::string iso = d && d->is_string() ? d->get<std::string>() : "";
    dump += fmt::format("  duration (ISO) = {}\n", iso);
    duration = iso8601_duration_seconds(iso);
    dump += fmt::format("  duration (seconds) = {}\n", fixed(duration, 1));
  }
  if (const json* stats = member(item, "statistics")) {
    dump += fmt::format("  viewCount = {}\n", compact_or_null(member(*stats, "viewCount")));
    dump += fmt::format("  likeCount = {}\n", compact_or_null(member(*stats, "likeCount")));
    dump += fmt::format("  commentCount = {}\n", compact_or_null(member(*stats, "commentCount")));
  }
  return duration;
}

// One breakdown section: the metrics and dimension to ask for, a log label in area, and which
// optional column and line to print.
struct Breakdown {
  const char* heading;
  const char* metrics;
  const char* dimension;
  const char* area;
  bool engaged;  // the row line and the totals carry engaged views
  // Adds a TOTALS line after the rows.
  bool totals;
};

// Rows are read as [dimension, views, minutes, engaged] in the order the metrics string lists
// them. A Breakdown with engaged set must therefore ask for engagedViews third, as both callers
// that set it do.
void breakdown(std::string& dump, const ReportRange& range, const std::string& filter, const Breakdown& b) {
  heading(dump, b.heading);
  auto answer = get_with_token(
      reports_endpoint(),
      report_pairs(range, {{"metrics", b.metrics}, {"dimensions", b.dimension}, {"filters", filter}, {"sort", "-views"}}),
      range.access_token);
  if (!answer.ok()) {
    core::diag("[YouTube Diagnostic ERROR] {} network error: {}", b.area, answer.error());
    dump += fmt::format("  ERROR: Network error - {}\n", answer.error());
    return;
  }
  if (!answer->success()) {
    core::diag("[YouTube Diagnostic ERROR] {} - Status: {}, Response: {}", b.area, answer->status_text(),
               excerpt_bytes(answer->body, 300));
    dump += fmt::format("  ERROR: {} - {}\n", answer->status_text(), excerpt_bytes(answer->body, 200));
    return;
  }
  auto v = parse_plain(answer->body);
  const json* rows = v ? member(*v, "rows") : nullptr;
  // An unparsable answer, or one without a rows array, ends the section with only its heading.
  if (!rows || !rows->is_array()) return;
  int64_t total_views = 0, total_engaged = 0;
  for (const auto& cells : *rows) {
    if (!cells.is_array()) continue;
    Row row = to_row(cells);
    std::string name = text_cell(row, 0).value_or("?");
    int64_t views = integer_cell(row, 1);
    double watch = number_cell(row, 2);
    if (b.engaged) {
      int64_t engaged = integer_cell(row, 3);
      dump += fmt::format("  {} : views={}, watchTime={}min, engaged={}\n", name, views, fixed(watch, 1), engaged);
      total_engaged += engaged;
    } else {
      dump += fmt::format("  {} : views={}, watchTime={}min\n", name, views, fixed(watch, 1));
    }
    total_views += views;
  }
  // When engaged is off, nothing is added to total_engaged, so this line would show engaged=0.
  if (b.totals) dump += fmt::format("\n  TOTALS: views={}, engaged={}\n", total_views, total_engaged);
}

// Asks once more for five metrics of the video, prints them raw, then computes eleven candidate
// percentages and lists the five closest to FORMULA_TARGET. Any failure ends the section after its
// heading.
void formulas(std::string& dump, const ReportRange& range, const std::string& filter, double duration) {
  heading(dump, "SECTION 6: FORMULA CALCULATIONS (Finding 75.7%)");
  auto answer = get_with_token(
      reports_endpoint(),
      report_pairs(range, {{"metrics", "views,engagedViews,estimatedMinutesWatched,averageViewDuration,averageViewPercentage"},
                           {"filters", filter}}),
      range.access_token);
  if (!answer.ok() || !answer->success()) return;
  auto v = parse_plain(answer->body);
  const json* cells = v ? first_row_of(*v) : nullptr;
  if (!cells) return;
  Row row = to_row(*cells);
  // views is kept as an integer for the zero test; the double copies feed the arithmetic.
  const int64_t vi = integer_cell(row, 0);
  const double V = static_cast<double>(vi);
  const double E = static_cast<double>(integer_cell(row, 1));
  const double W = number_cell(row, 2), D = number_cell(row, 3), P = number_cell(row, 4), L = duration;

  dump += "\nRAW VALUES:\n";
  dump += fmt::format("  views = {}\n", plain(V));
  dump += fmt::format("  engagedViews = {}\n", plain(E));
  dump += fmt::format("  estimatedMinutesWatched = {}\n", fixed(W, 2));
  dump += fmt::format("  averageViewDuration = {}s\n", fixed(D, 2));
  dump += fmt::format("  averageViewPercentage = {}%\n", fixed(P, 2));
  dump += fmt::format("  videoDuration = {}s\n", fixed(L, 1));

  // A formula with views or length in a denominator is set to 0 when that value is not positive,
  // so nothing divides by zero.
  const bool has_views = vi > 0, has_length = L > 0;
  const double f1 = has_views ? (E / V) * 100 : 0;
  const double f3 = has_length ? (D / L) * 100 : 0;
  // Gives the average watch time per view, in seconds, over the length. With W = 500, V = 1000 and
  // L = 40: 60·500/1000 = 30 s, and 30/40·100 = 75.
  const double f4 = has_views && has_length ? ((60 * W) / V / L) * 100 : 0;
  const double f5 = has_length ? std::min((D / L) * 100, 100.0) : 0;
  const double f6 = has_views ? (E / V) * P : 0;
  // f1 is already 0 when there are no views, so f7 needs no guard of its own. With V = 1000, E =
  // 800 and P = 60, f1 = 80 and f7 = √4800 ≈ 69.28. A negative product gives NaN, which the
  // ranking puts last.
  const double f7 = std::sqrt(f1 * P);
  const double f8 = has_views && has_length ? ((E * D) / (L * V)) * 100 : 0;
  // Algebraically the same as f4: for the numbers above, 500 / (40·1000/60) · 100 = 75.
  const double f9 = has_views && has_length ? (W / ((L * V) / 60)) * 100 : 0;
  // Each format string has one placeholder, filled with the value to two decimals; the ranking
  // below reuses the values by index.
  const std::array<std::pair<const char*, double>, 11> lines = {{
      {"  engagedViews / views * 100 = {}%\n", f1},
      {"  averageViewPercentage (raw) = {}%\n", P},
      {"  avgViewDuration / videoDuration * 100 = {}%\n", f3},
      {"  (watchTime/views) / videoDuration * 100 = {}%\n", f4},
      {"  min(100, avgViewDuration/videoDuration*100) = {}%\n", f5},
      {"  (engagedViews/views) * avgViewPercentage = {}%\n", f6},
      {"  sqrt((engagedViews/views*100) * avgViewPercentage) = {}%\n", f7},
      {"  (engagedViews*avgViewDuration)/(views*videoDuration)*100 = {}%\n", f8},
      {"  watchTimeMinutes / (views*videoDuration/60) * 100 = {}%\n", f9},
      {"  avgViewPercentage * (engagedViews/views) = {}%\n", f6},
      {"  (avgViewDuration*engagedViews)/(videoDuration*views)*100 = {}%\n", f8},
  }};
  dump += "\nFORMULA ATTEMPTS:\n";
  for (const auto& [line, value] : lines) dump += fmt::format(fmt::runtime(line), fixed(value, 2));

  // labels[i] names lines[i]. Both arrays hold eleven entries, so a change to one must be mirrored
  // in the other.
  const std::array<const char*, 11> labels = {
      "engagedViews/views*100", "averageViewPercentage", "avgViewDuration/videoDuration*100",
      "(watchTime/views)/videoDuration*100", "min(100,avgViewDuration/videoDuration*100)",
      "(engagedViews/views)*avgViewPercentage", "sqrt((engaged/views*100)*avgViewPct)",
      "(engaged*avgDur)/(views*vidDur)*100", "watchMin/(views*vidDur/60)*100", "avgViewPct*(engaged/views)",
      "(avgDur*engaged)/(vidDur*views)*100"};
  std::vector<RankedAttempt> ranked;
  for (size_t i = 0; i < lines.size(); ++i) {
    FormulaAttempt attempt{labels[i], lines[i].second};
    // The distance is |value − 75.7|. With the numbers above, f6 = 48 gives 27.7 and f7 ≈ 69.28
    // gives about 6.42.
    ranked.push_back({attempt, attempt.value, std::fabs(attempt.value - FORMULA_TARGET)});
  }
  // Distances that are not a number go last, in table order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedAttempt& a, const RankedAttempt& b) {
    if (std::isnan(a.distance)) return false;
    return std::isnan(b.distance) || a.distance < b.distance;
  });
  dump += "\n🎯 CLOSEST TO 75.7% (sorted by distance):\n";
  // ranked always has eleven entries, so the first five exist.
  for (size_t i = 0; i < 5; ++i)
    dump += fmt::format("  {}: {}% (diff: {})\n", ranked[i].attempt.label, fixed(ranked[i].value, 2),
                        fixed(ranked[i].distance, 2));
}

}  // namespace

// Sections are appended in a fixed order, and the length found by video_details is carried into
// the formula section. Request failures become text in the dump or an empty section, so a string
// is always returned.
std::string build_video_diagnostic_dump(const ReportRange& range, const std::string& video_id) {
  const std::string filter = "video==" + video_id;
  std::string dump = "\n";
  dump += "╔" + repeat("═", 78) + "╗\n";
  dump += "║" + std::string(20, ' ') + "YOUTUBE ANALYTICS DIAGNOSTIC DUMP" + std::string(24, ' ') + "║\n";
  dump += "╚" + repeat("═", 78) + "╝\n";
  dump += fmt::format("\nVideo ID: {}\n", video_id);
  dump += fmt::format("Channel ID: {}\n", range.channel_id);
  dump += fmt::format("Date Range: {} to {}\n", range.start_date, range.end_date);

  basic_metrics(dump, range, filter);
  const double duration = video_details(dump, range, video_id);
  breakdown(dump, range, filter,
            {"SECTION 3: TRAFFIC SOURCES", "views,estimatedMinutesWatched,engagedViews", "insightTrafficSourceType",
             "Traffic sources", true, true});
  breakdown(dump, range, filter,
            {"SECTION 4: PLAYBACK LOCATION", "views,estimatedMinutesWatched", "insightPlaybackLocationType",
             "Playback location", false, false});
  breakdown(dump, range, filter,
            {"SECTION 5: DEVICE TYPE", "views,estimatedMinutesWatched,engagedViews", "deviceType", "Device type", true,
             false});
  formulas(dump, range, filter, duration);

  dump += "\n" + separator() + "\nEND OF DIAGNOSTIC DUMP\n" + separator() + "\n";
  // The whole dump is also written to the diagnostic log before it is returned as the command's
  // answer.
  core::write_diagnostic_line(dump);
  return dump;
}

}  // namespace commands::analytics
