/*
 * Registers the seven YouTube OAuth commands into the command table. Each is a lambda that reads
 * named arguments from the call, runs the matching youtube_oauth function and turns the result
 * into JSON. youtube_oauth_qr_cancel runs as Immediate and the others as Async. An
 * argument-reading failure or a function error leaves the lambda through QV_TRY as the command's
 * error.
 */
#include "commands/registry.hpp"
#include "commands/youtube_oauth/oauth_flow.hpp"
#include "commands/youtube_oauth/own_channels.hpp"
#include "commands/youtube_oauth/token_refresh.hpp"
#include "core/clock.hpp"
#include "core/json_answer.hpp"

namespace commands {

using namespace youtube_oauth;
using OptText = std::optional<std::string>;

void register_youtube_oauth_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"youtube_oauth_qr_start", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    // clientSecret is read, so a malformed value still fails the call, but
                    // youtube_oauth_qr_start takes only the client id.
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    QV_TRY(start, youtube_oauth_qr_start(client_id));
                    return start.to_json();
                  }});
  rows.push_back({"youtube_oauth_start", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    // As with the QR start, the secret is read but not passed on.
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    QV_TRY(address, youtube_oauth_start(client_id));
                    // The consent address comes back as a bare JSON string, not wrapped in an
                    // object.
                    return json(address);
                  }});
  rows.push_back({"youtube_oauth_qr_cancel", CommandMode::Immediate, [](const CommandCall&) -> core::Result<json> {
                    youtube_oauth_qr_cancel();
                    // Cancel takes no arguments and always answers null.
                    return json(nullptr);
                  }});
  rows.push_back({"youtube_oauth_qr_exchange", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(code, args.get<std::string>("authCode"));
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    QV_TRY(refresh_token, youtube_oauth_qr_exchange(code, client_id, client_secret));
                    // The refresh token comes back as a bare JSON string.
                    return json(refresh_token);
                  }});
  rows.push_back({"youtube_oauth_refresh", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(refresh_token, args.get<std::string>("refreshToken"));
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    // The current time comes from core::system_clock, and youtube_oauth_refresh
                    // adds the token's lifetime to it.
                    QV_TRY(tokens, youtube_oauth_refresh(refresh_token, client_id, client_secret,
                                                         core::system_clock().now()));
                    return tokens.to_json();
                  }});
  rows.push_back({"youtube_verify_token", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(expected, args.get<std::string>("expectedChannelId"));
                    // Once both arguments are read this never fails as a Result; a verification
                    // problem appears in the JSON's error field.
                    return youtube_verify_token(access_token, expected).to_json();
                  }});
  rows.push_back({"youtube_get_my_channels", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(channels, youtube_get_my_channels(access_token));
                    // The channels come back as a JSON array of OwnedChannel objects.
                    return core::to_json_array(channels);
                  }});
}

}  // namespace commands
