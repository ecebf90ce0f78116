/*
 * Builds the starting rows of the three read-only tables the account fake serves. niches and
 * trending_niches each fill a Table through a local lambda that pushes one JSON object per call
 * with a fixed set of columns. Every time stamp is computed from the clock at the moment
 * seed_tables runs, so the rows keep the same distance from now whenever the fake starts. The rows
 * vary in shape, with null categories, avatars and channel lists, a channel with no subscriber
 * count, idea sources given as JSON text and empty hook lists, so each case reaches whatever reads
 * them.
 */
#include "account/seed_tables.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace fakes::account {

using core::json;

namespace {

// A time stamp as the data API writes `timestamptz` values, `days` from now.
std::string days_from_now(double days) {
  // Fractions of a day are cut to whole seconds. For example, -1 gives 86400 seconds before now
  // and 0.5 gives 43200 seconds after.
  auto t = std::chrono::system_clock::now() + std::chrono::seconds(static_cast<long long>(days * 86400));
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // The broken-down time is in UTC, which is why the fixed +00:00 offset below holds.
  gmtime_r(&tt, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. Each field is zero-padded
  // and there are no fractional seconds.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// A null subscribers pointer leaves the key out altogether rather than storing a JSON null.
json channel(const char* name, const char* url, const char* subscribers) {
  json c = {{"name", name}, {"url", url}};
  if (subscribers) c["subscribers"] = subscribers;
  return c;
}

Table niches() {
  Table t;
  t.columns = {"id", "name", "category", "heat", "competition", "estimated_views_28d", "content_style",
               "description", "how_to_start", "idea_sources", "example_hooks", "reference_channels",
               "posting_frequency", "publish_date", "created_at"};
  // The lambda appends to t by reference. created_at is always two days before publish_date; for
  // example, published_days -8 gives a publish time 8 days ago and a creation time 10 days ago.
  auto row = [&](const char* id, const char* name, const char* category, const char* heat, const char* competition,
                 double views, const char* style, const char* description, const char* how, json sources,
                 json hooks, json channels, const char* frequency, double published_days) {
    t.rows.push_back({{"id", id}, {"name", name}, {"category", category}, {"heat", heat},
                      {"competition", competition}, {"estimated_views_28d", views}, {"content_style", style},
                      {"description", description}, {"how_to_start", how}, {"idea_sources", sources},
                      {"example_hooks", hooks}, {"reference_channels", channels},
                      {"posting_frequency", frequency}, {"publish_date", days_from_now(published_days)},
                      {"created_at", days_from_now(published_days - 2)}});
  };
  // With -1 this niche was published a day ago and created three days ago.
  row("6f1c2a10-0001-4c6e-9a51-1d2f3a4b5c01", "Forgotten History in 60 Seconds", "Education", "exploding", "low",
      18400000, "voiceover",
      "Odd, little-known moments from history told over archive photos with a cliffhanger ending.",
      "Pick one strange event a day.\nWrite a 120-word script with a twist in the last line.\nCut to public-domain images.",
      {{"subreddits", {"AskHistorians", "history"}}, {"hashtags", {"history", "didyouknow"}},
       {"websites", {"wikipedia.org"}}},
      {"In 1518 a whole town could not stop dancing.", "This general lost a war to a flock of birds."},
      {channel("Past Lens", "https://www.youtube.com/@pastlens", "1.2M"),
       channel("Archive Tales", "https://www.youtube.com/channel/UCx1a2b3c4d5e6f7g8h9i0jk", "430K")},
      "daily", -1);
  // The braced literal below is a single C string, so idea_sources holds a JSON string rather than
  // an object.
  row("6f1c2a10-0002-4c6e-9a51-1d2f3a4b5c02", "Budget Meal Prep Under $20", "Food", "rising", "medium", 6200000,
      "faceless cooking",
      "A week of lunches for under twenty dollars, shot top-down with the receipt on screen.",
      "Shop once, film the haul, then batch-cook on camera.",
      // A catalogue row may carry its idea sources as JSON text instead of an object.
      R"({"subreddits":["EatCheapAndHealthy","MealPrepSunday"],"hashtags":["mealprep"]})",
      {"Five lunches, one receipt, nineteen dollars."},
      {channel("Prep Pantry", "https://www.youtube.com/c/PrepPantry", "212K")}, "3-5 per week", -3);
  // This row has an empty hook array, and its second channel has no subscribers key because
  // nullptr is passed for it.
  row("6f1c2a10-0003-4c6e-9a51-1d2f3a4b5c03", "Stock Market Myths Busted", "Finance", "stable", "high", 3100000,
      "talking head", "One common money myth per video, answered with a single chart.",
      "Collect questions from comments and answer one per short.",
      {{"subreddits", {"personalfinance"}}, {"accounts", {"chartbites"}}}, json::array(),
      {channel("Chart Bites", "https://www.youtube.com/@chartbites", "890K"),
       channel("Money Minute", "https://www.youtube.com/user/moneyminute", nullptr)},
      "3-5 per week", -8);
  // This row's idea sources carry only an "other" list, and it was published 15 days ago.
  row("6f1c2a10-0004-4c6e-9a51-1d2f3a4b5c04", "Speedrun Fails Compilation", "Gaming", "declining", "medium",
      950000, "compilation", "The funniest resets from live speedruns, with the runner's reaction.",
      "Clip highlights from public streams with permission and credit the runner.",
      {{"other", {"speedrun.com leaderboards"}}}, {"He was 0.2 seconds from the world record."},
      {channel("Reset Reel", "https://www.youtube.com/@resetreel", "64K")}, "daily", -15);
  // The nullptr argument makes reference_channels a JSON null.
  row("6f1c2a10-0005-4c6e-9a51-1d2f3a4b5c05", "Tiny Apartment Makeovers", "Lifestyle", "rising", "low", 4700000,
      "before and after", "Renter-friendly makeovers of rooms under 20 square metres.",
      "Film a before shot, three changes, and the reveal.", {{"hashtags", {"smallspaces", "renterfriendly"}}},
      {"This room is 9 square metres. Watch."}, nullptr, "1-2 per week", -22);
  // Published a week from now: the catalogue read must not show it yet.
  row("6f1c2a10-0006-4c6e-9a51-1d2f3a4b5c06", "AI Pet Portraits", "Art", "exploding", "low", 2500000,
      "slideshow", "Pets redrawn as oil paintings.", "", json::object(), json::array(), nullptr, "daily", 7);
  return t;
}

// category and avatar are json parameters, so a row can pass null for either column.
Table trending_niches() {
  Table t;
  t.columns = {"id", "channel_name", "category", "description", "channel_avatar", "active", "priority", "created_at"};
  auto row = [&](const char* id, const char* name, json category, const char* description, json avatar, bool active,
                 int priority, double created_days) {
    t.rows.push_back({{"id", id}, {"channel_name", name}, {"category", category}, {"description", description},
                      {"channel_avatar", avatar}, {"active", active}, {"priority", priority},
                      {"created_at", days_from_now(created_days)}});
  };
  row("b7d0e1f2-0001-47aa-8c3d-5e6f7a8b9c01", "Satisfying Restorations", "DIY",
      "Rusty tools and old toys brought back to life, start to finish.",
      "https://yt3.ggpht.com/restorations-avatar", true, 3, -2);
  row("b7d0e1f2-0002-47aa-8c3d-5e6f7a8b9c02", "Micro True Crime", "Entertainment",
      "One unsolved case per minute, told over maps and documents.", nullptr, true, 2, -1);
  // A null category together with a null avatar.
  row("b7d0e1f2-0003-47aa-8c3d-5e6f7a8b9c03", "Language Mistakes Abroad", nullptr,
      "Funny misunderstandings from travellers learning a language.", nullptr, true, 2, -6);
  // Highest priority, but switched off: the trending read must leave it out.
  row("b7d0e1f2-0004-47aa-8c3d-5e6f7a8b9c04", "Fidget Spinner Tricks", "Entertainment", "Retired trend.", nullptr,
      false, 9, -40);
  return t;
}

}  // namespace

// min_version is stored exactly as given. The map keys are the table names that the
// "/rest/v1/<table>" route looks up.
std::map<std::string, Table> seed_tables(const std::string& min_version) {
  Table config;
  config.columns = {"key", "value"};
  // app_config is a key and value table, one row per setting.
  config.rows = {{{"key", "min_version"}, {"value", min_version}},
                 {{"key", "download_url"}, {"value", "https://quorvantis.example/download"}}};
  return {{"app_config", config}, {"niches", niches()}, {"trending_niches", trending_niches()}};
}

}  // namespace fakes::account
