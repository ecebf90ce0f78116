/*
 * Evaluates a read of one in-memory table from query parameters. read_table sorts the parameters
 * into column selection, ordering, paging and per-column filters. It keeps the rows that pass
 * every filter, stable-sorts them, slices by offset and limit, projects the selected columns and
 * builds a range string. Filters go through matches and compare_with_text, ordering through
 * compare_values, and both compare two texts as instants when both parse as ISO timestamps. The
 * helpers throw QueryError on bad syntax or types, and read_table's single catch turns it into a
 * {code, details, hint, message} reply.
 */
#include "account/rest_query.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace fakes::account {

using core::json;

namespace {

// Thrown only by the helpers here and caught only in read_table; status is the HTTP status of the
// error reply.
struct QueryError {
  int status;
  std::string code, message;
};

RestReply error_reply(const QueryError& e) {
  return {e.status, {{"code", e.code}, {"details", nullptr}, {"hint", nullptr}, {"message", e.message}}, "", false};
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  // Empty or all-blank input returns empty; otherwise a non-blank character exists, so e is valid.
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running to i == size emits the last piece, so "a,,b" gives three items with an empty middle
  // and "" gives one empty item; order_terms relies on always getting at least one.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Seconds since 1970 of "YYYY-MM-DD[(T| )HH:MM[:SS[.frac]]][Z|(+|-)HH[:MM]]", or nothing.
std::optional<double> iso_time(const std::string& s) {
  int y, mo, d, h = 0, mi = 0, consumed = 0;
  // Requiring exactly 10 consumed characters enforces two-digit month and day: a single-digit
  // month consumes only 9 and is rejected.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3 || consumed != 10) return std::nullopt;
  size_t i = 10;
  double sec = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
    int n = 0;
    // n == 5 likewise demands two-digit hours and minutes.
    if (std::sscanf(s.c_str() + i + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5) return std::nullopt;
    i += 1 + n;
    if (i < s.size() && s[i] == ':') {
      char* end = nullptr;
      // Seconds may carry a fraction; strtod stops at the zone designator, and i resumes there.
      sec = std::strtod(s.c_str() + i + 1, &end);
      i = end - s.c_str();
    }
  }
  double offset = 0;
  if (i < s.size()) {
    // "Z" is accepted only as the final character; anything after it fails.
    if (s[i] == 'Z' && i + 1 == s.size()) {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int oh = 0, om = 0;
      // Only the hours of the offset are required, and any trailing text is ignored because i
      // jumps to the end; "+05:30" gives 19800 seconds, subtracted below to reach UTC.
      if (std::sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) < 1) return std::nullopt;
      offset = (s[i] == '+' ? 1 : -1) * (oh * 3600.0 + om * 60.0);
      i = s.size();
    } else {
      return std::nullopt;
    }
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // timegm reads the fields as UTC, so the machine's local zone never enters the result.
  return static_cast<double>(timegm(&tm)) + sec - offset;
}

template <class T>
int three_way(const T& a, const T& b) {
  // Needs only operator<, so the same helper serves doubles, bools and strings.
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_texts(const std::string& a, const std::string& b) {
  // Timestamps written with different offsets or separators therefore order by instant; any other
  // text compares bytewise.
  auto ta = iso_time(a), tb = iso_time(b);
  if (ta && tb) return three_way(*ta, *tb);
  return three_way(a, b);
}

// How a stored value compares with a filter's text; nothing for null (no comparison holds).
std::optional<int> compare_with_text(const json& v, const std::string& text) {
  // Returning nothing makes every comparison operator in matches false for null.
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) {
    // Boolean columns accept only the exact words true and false; anything else is a 400 with
    // 22P02.
    if (text != "true" && text != "false")
      throw QueryError{400, "22P02", "invalid input syntax for type boolean: \"" + text + "\""};
    return three_way(v.get<bool>(), text == "true");
  }
  if (v.is_number()) {
    char* end = nullptr;
    // The whole text must be numeric: "" and "12abc" throw, while "1e3" compares as 1000.
    double d = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
      throw QueryError{400, "22P02", "invalid input syntax for type numeric: \"" + text + "\""};
    return three_way(v.get<double>(), d);
  }
  if (v.is_string()) return compare_texts(v.get<std::string>(), text);
  // Arrays and objects compare by their serialized JSON text.
  return three_way(v.dump(), text);
}

// The items of "(a,b,\"c,d\")".
std::vector<std::string> in_list(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '(' || arg.back() != ')')
    throw QueryError{400, "PGRST100", "failed to parse filter (in." + arg + ")"};
  std::vector<std::string> items;
  std::string cur;
  bool quoted = false;
  // Walks between the outer parentheses; inside quotes a backslash takes the next character
  // literally, and commas split only outside quotes, so (a,"b,c") gives a and b,c, and "()" gives
  // one empty item.
  for (size_t i = 1; i + 1 < arg.size(); ++i) {
    char c = arg[i];
    if (quoted && c == '\\' && i + 2 < arg.size()) {
      cur += arg[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      items.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  items.push_back(cur);
  return items;
}

bool matches(const json& row, const std::string& column, const std::string& filter) {
  std::string f = filter;
  // The prefix is stripped before splitting at the first dot, so an argument may itself contain
  // dots, as in eq.1.5.
  bool negate = f.rfind("not.", 0) == 0;
  if (negate) f = f.substr(4);
  auto dot = f.find('.');
  if (dot == std::string::npos) throw QueryError{400, "PGRST100", "failed to parse filter (" + filter + ")"};
  std::string op = f.substr(0, dot), arg = f.substr(dot + 1);
  // A column absent from the row reads as null.
  const json v = row.value(column, json(nullptr));
  bool result;
  if (op == "is") {
    if (arg == "null") {
      result = v.is_null();
    } else if (arg == "true" || arg == "false") {
      result = v.is_boolean() && v.get<bool>() == (arg == "true");
    } else {
      throw QueryError{400, "PGRST100", "failed to parse filter (" + filter + ")"};
    }
  } else if (op == "in") {
    result = false;
    // True when any item compares equal; a null value matches no item because its comparison
    // yields nothing.
    for (const auto& item : in_list(arg)) result = result || compare_with_text(v, item) == 0;
  } else {
    auto c = compare_with_text(v, arg);
    if (op == "eq") result = c && *c == 0;
    else if (op == "neq") result = c && *c != 0;
    else if (op == "gt") result = c && *c > 0;
    else if (op == "gte") result = c && *c >= 0;
    else if (op == "lt") result = c && *c < 0;
    else if (op == "lte") result = c && *c <= 0;
    else throw QueryError{400, "PGRST100", "failed to parse filter (" + filter + ")"};
  }
  if (!negate) return result;
  // For "is", negation simply inverts, so not.is.null keeps every non-null value.
  if (op == "is") return !result;
  // As in SQL, "not" over a comparison with null is still not true.
  return !v.is_null() && !result;
}

int compare_values(const json& a, const json& b) {
  // Numbers compare numerically whether stored as integer or float; mixed types fall back to
  // comparing serialized text.
  if (a.is_number() && b.is_number()) return three_way(a.get<double>(), b.get<double>());
  if (a.is_string() && b.is_string()) return compare_texts(a.get<std::string>(), b.get<std::string>());
  if (a.is_boolean() && b.is_boolean()) return three_way(a.get<bool>(), b.get<bool>());
  return three_way(a.dump(), b.dump());
}

struct OrderTerm {
  std::string column;
  bool descending = false;
  bool nulls_first = false;
};

// "score.desc,name" gives score descending with nulls first, then name ascending with nulls last.
std::vector<OrderTerm> order_terms(const std::string& order) {
  std::vector<OrderTerm> terms;
  for (const auto& part : split(order, ',')) {
    auto bits = split(trim(part), '.');
    OrderTerm t;
    t.column = bits[0];
    // Nulls sort as the largest value unless asked otherwise, as in Postgres.
    bool nulls_set = false;
    for (size_t i = 1; i < bits.size(); ++i) {
      if (bits[i] == "desc") t.descending = true;
      else if (bits[i] == "asc") t.descending = false;
      else if (bits[i] == "nullsfirst") t.nulls_first = nulls_set = true;
      else if (bits[i] == "nullslast") nulls_set = true, t.nulls_first = false;
      else throw QueryError{400, "PGRST100", "failed to parse order (" + order + ")"};
    }
    // Without an explicit choice, nulls go first exactly when descending, consistent with null
    // counting as the largest value.
    if (!nulls_set) t.nulls_first = t.descending;
    terms.push_back(t);
  }
  return terms;
}

long long whole_number(const std::string& text, const char* what) {
  char* end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  // Rejects empty text, trailing characters and negatives: "10" passes, "-1" and "5x" are 400
  // PGRST100.
  if (text.empty() || *end != '\0' || n < 0)
    throw QueryError{400, "PGRST100", std::string("failed to parse ") + what + " (" + text + ")"};
  return n;
}

}  // namespace

RestReply read_table(const std::string& name, const Table& table, const ReadRequest& request) {
  try {
    // Every column named by select, order or a filter must exist in the table, otherwise 400 with
    // 42703.
    auto known = [&](const std::string& column) {
      if (std::find(table.columns.begin(), table.columns.end(), column) == table.columns.end())
        throw QueryError{400, "42703", "column " + name + "." + column + " does not exist"};
    };
    std::vector<std::string> selected = table.columns;
    std::vector<OrderTerm> order;
    long long limit = -1, offset = 0;
    std::vector<std::pair<std::string, std::string>> filters;
    // Any key not recognized below is taken as a column filter, and a row is kept only if all
    // filters hold.
    for (const auto& [key, value] : request.params) {
      if (key == "select") {
        // select=* keeps every column in table order; an explicit list projects in the order
        // given.
        if (trim(value) != "*") {
          selected.clear();
          for (const auto& c : split(value, ',')) {
            known(trim(c));
            selected.push_back(trim(c));
          }
        }
      } else if (key == "order") {
        order = order_terms(value);
        for (const auto& t : order) known(t.column);
      } else if (key == "limit") {
        limit = whole_number(value, "limit");
      } else if (key == "offset") {
        offset = whole_number(value, "offset");
      } else if (key == "or" || key == "and") {
        throw QueryError{400, "PGRST100", "logic trees are not served by this service"};
      } else {
        known(key);
        filters.emplace_back(key, value);
      }
    }

    std::vector<json> rows;
    for (const auto& row : table.rows) {
      bool keep = true;
      for (const auto& [column, filter] : filters) keep = keep && matches(row, column, filter);
      if (keep) rows.push_back(row);
    }
    // A stable sort keeps table order among ties and leaves rows untouched when no order was
    // given.
    std::stable_sort(rows.begin(), rows.end(), [&](const json& a, const json& b) {
      for (const auto& t : order) {
        const json va = a.value(t.column, json(nullptr)), vb = b.value(t.column, json(nullptr));
        if (va.is_null() || vb.is_null()) {
          if (va.is_null() == vb.is_null()) continue;
          // A null against a non-null goes first exactly when nulls_first, in either direction;
          // two nulls fall through to the next term.
          return va.is_null() == t.nulls_first;
        }
        int c = compare_values(va, vb);
        if (c != 0) return t.descending ? c > 0 : c < 0;
      }
      return false;
    });
    size_t total = rows.size();
    // An offset past the end clamps to an empty slice; with 6 rows, offset 4 and limit 5, first is
    // 4 and last is min(9, 6) = 6, keeping rows 4 and 5.
    size_t first = std::min<size_t>(offset, rows.size());
    size_t last = limit < 0 ? rows.size() : std::min<size_t>(first + limit, rows.size());

    json out = json::array();
    for (size_t i = first; i < last; ++i) {
      json picked = json::object();
      for (const auto& c : selected) picked[c] = rows[i].value(c, json(nullptr));
      out.push_back(picked);
    }
    // The example above gives "4-5/6" when count_exact asks for the total, which counts rows after
    // filtering but before paging; an empty result starts with "*".
    std::string range = out.empty() ? "*" : std::to_string(first) + "-" + std::to_string(last - 1);
    range += "/" + (request.count_exact ? std::to_string(total) : std::string("*"));
    if (request.single_object) {
      // Exactly one row must remain after paging; zero or several give 406 with the row count in
      // details.
      if (out.size() != 1) {
        RestReply r = error_reply({406, "PGRST116", "Cannot coerce the result to a single JSON object"});
        r.body["details"] = "The result contains " + std::to_string(out.size()) + " rows";
        return r;
      }
      return {200, out[0], range, true};
    }
    return {200, out, range, false};
  } catch (const QueryError& e) {
    return error_reply(e);
  }
}

}  // namespace fakes::account
