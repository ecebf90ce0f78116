/*
 * Holds the JSON reply helper and the bearer-token check shared by every backend route.
 */
#include "backend/session.hpp"

namespace fakes::backend {

void reply_json(httplib::Response& res, const core::json& body) {
  res.set_content(body.dump(), "application/json");
}

bool refuse_without_token(const httplib::Request& req, httplib::Response& res, bool token_optional) {
  std::string auth = req.get_header_value("Authorization");
  bool missing = auth.empty();
  // "Bearer" with or without one trailing space counts as an empty token. Any other non-empty
  // value passes, whatever its scheme.
  bool empty_token = auth == "Bearer " || auth == "Bearer";
  if ((missing && !token_optional) || empty_token) {
    res.status = 401;
    reply_json(res, {{"message", "invalid or missing session"}});
    return true;
  }
  return false;
}

}  // namespace fakes::backend
