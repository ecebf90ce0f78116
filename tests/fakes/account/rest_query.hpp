#pragma once
// Reads of one table in the data API's query language, as the client library writes it:
//   select=a,b | *      column=op.value with op eq, neq, gt, gte, lt, lte, in.(a,"b,c"), is.null|true|false,
//                       each optionally prefixed with not.
//   order=a.desc.nullslast,b    limit=N    offset=N
// Texts that both read as ISO-8601 times compare as times; numbers and booleans by value.
#include "core/json.hpp"

#include <map>
#include <string>
#include <vector>

namespace fakes::account {

struct Table {
  std::vector<std::string> columns;
  std::vector<core::json> rows;  // objects; a missing column reads as null
};

struct RestReply {
  int status = 200;
  core::json body;
  std::string content_range;  // "0-2/*", "*/0", or with the total when it was asked for
  bool object = false;        // body is one row (the client asked for a single object)
};

struct ReadRequest {
  std::multimap<std::string, std::string> params;  // decoded query parameters
  bool single_object = false;                      // Accept: application/vnd.pgrst.object+json
  bool count_exact = false;                        // Prefer: count=exact
};

RestReply read_table(const std::string& name, const Table& table, const ReadRequest& request);

}  // namespace fakes::account
