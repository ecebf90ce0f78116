#pragma once
// Users, sessions and tokens of the fake account service, all in memory. Replies are built here as
// the service's own JSON (a session, a user, or an error {code, message}) with their HTTP status.
#include "core/json.hpp"

#include <map>
#include <mutex>
#include <string>

namespace fakes::account {

struct AuthReply {
  int status = 200;
  core::json body;  // null = no body (204)
};

struct AuthOptions {
  int token_ttl_s = 3600;
  // Every sign-up waits for a confirmed e-mail address; otherwise only addresses containing "+confirm" do.
  bool confirm_all_signups = false;
};

// What an access token presented to the service stands for.
enum class TokenState { valid, expired, unknown, session_ended };

class AuthStore {
 public:
  explicit AuthStore(AuthOptions options);

  void add_user(const std::string& email, const std::string& password);

  AuthReply sign_in_with_password(const core::json& body);
  AuthReply refresh(const core::json& body);
  AuthReply sign_up(const core::json& body);
  AuthReply get_user(const std::string& access_token);
  AuthReply update_user(const std::string& access_token, const core::json& body);
  AuthReply sign_out(const std::string& access_token, const std::string& scope);
  // A fresh session of the Google account (created on first use), as the provider's callback carries it.
  AuthReply google_session(const std::string& email);

  TokenState check_access_token(const std::string& access_token);
  // Test controls: confirm a pending address (false when unknown); make every issued access token expired.
  bool confirm_email(const std::string& email);
  void expire_access_tokens();
  bool confirms_signup(const std::string& email) const;
  const AuthOptions& options() const { return options_; }

 private:
  struct User {
    std::string id, email, password, provider = "email";
    bool confirmed = false;
    core::json user_metadata = core::json::object();
    std::string created_at, updated_at, confirmed_at, confirmation_sent_at, last_sign_in_at;
  };
  struct Session {
    std::string user_id;
    std::string refresh_token;
  };
  struct AccessToken {
    std::string session_id;
    long long expires_at = 0;
    bool force_expired = false;
  };

  User* find_user_by_email(const std::string& email);
  User* find_user_by_id(const std::string& id);
  core::json user_json(const User& user) const;
  core::json issue_session(User& user, const std::string& method);
  core::json issue_tokens(User& user, const std::string& session_id, const std::string& method);
  TokenState token_state(const std::string& access_token) const;  // with mu_ held
  // The user behind a usable access token, or the error reply (with mu_ held).
  User* authorize(const std::string& access_token, AuthReply& error);

  AuthOptions options_;
  std::string jwt_secret_;
  mutable std::mutex mu_;
  std::map<std::string, User> users_;                // by id
  std::map<std::string, Session> sessions_;            // by session id
  std::map<std::string, std::string> refresh_index_;   // refresh token -> session id
  std::map<std::string, AccessToken> access_tokens_;   // every access token issued
};

}  // namespace fakes::account
