#pragma once
// The YouTube Analytics and Data API parts of the Google fake: GET "/v2/reports", GET
// "/youtube/v3/videos" and POST "/oauth2/v3/tokeninfo", each answering real-shaped bodies built from
// the query, unless a rule chosen by query values says otherwise.
//
// Control:
//   POST /__control/analytics/rules  one rule or a list of rules, matched in order, each answering
//        `times` requests (-1 = all):
//        {"method":"GET","path":"/v2/reports","query":{"metrics":"views","startDate":"2024-05-01"},
//         "status":403,"body":"...","content_type":"application/json","times":1,"drop":false,"delay_ms":0}
//        `query` values must equal the request's decoded values (form values for the POST);
//        `delay_ms`: the answer leaves that long after the request arrived;
//        `drop`: no answer arrives (the client is sent on to a closed port, a transport failure).
//   POST /__control/analytics/reset  forgets the rules and the peak (the frame's reset forgets the record).
//   GET  /__control/analytics/peak   -> {"reports_in_flight": N}, the most report requests answered at
//        once since the last reset.
#include "common/fake_server.hpp"

namespace fakes::google {

void install_analytics_routes(FakeServer& server);

}  // namespace fakes::google
