/*
 * Keeps the fake service's accounts in memory: users keyed by id, sessions keyed by session id,
 * every issued access token with its session and expiry, and a refresh index from refresh token to
 * session id. Public methods take mu_. The private helpers find_user_by_email, find_user_by_id,
 * token_state, authorize and issue_tokens expect the caller to hold it already. Sign-in paths end
 * in issue_session and then issue_tokens, which sign an HS256 JWT and rotate the session's refresh
 * token. Requests that carry a token go through authorize, which maps token_state to the service's
 * {code, message} error replies.
 */
#include "account/auth_store.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace fakes::account {

using core::json;

namespace {

// Unix seconds, used for the token's iat and exp and for expiry checks.
long long now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A UTC timestamp shaped YYYY-MM-DDTHH:MM:SS.ffffffZ, used for every *_at field of a user.
std::string iso_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Only the sub-second part, the remainder modulo one million, fills the six fraction digits.
  long long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  return buf;
}

std::string base64url(const std::string& bytes) {
  // The encoded length leaves room for a terminating NUL, and the resize trims to the real text.
  // For example, 16 bytes become 22 characters without padding.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string random_bytes(size_t n) {
  std::string s(n, '\0');
  randombytes_buf(s.data(), n);
  return s;
}

std::string uuid_v4() {
  std::string b = random_bytes(16);
  // These lines set the version nibble to 4 and the top variant bits to 10, as a version-4 UUID
  // requires.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  char out[37];
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return out;
}

// HS256 JSON web token; the client library decodes it (expiry) but never checks the signature.
std::string sign_jwt(const json& payload, const std::string& secret) {
  // The signing input is base64url(header) "." base64url(payload), and the signature is appended
  // as a third part.
  std::string input = base64url(json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64url(payload.dump());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  // This reads exactly crypto_auth_hmacsha256_KEYBYTES of the secret, which is the length the
  // constructor gives jwt_secret_.
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                         reinterpret_cast<const unsigned char*>(secret.data()));
  return input + "." + base64url(std::string(reinterpret_cast<char*>(mac), sizeof mac));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A missing or non-string member becomes "". Callers then treat that the same as an absent value.
std::string text_field(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

AuthReply error(int status, const std::string& code, const std::string& message) {
  return {status, {{"code", code}, {"message", message}}};
}

bool plausible_email(const std::string& email) {
  auto at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.find_first_of(" \t\r\n") == std::string::npos;
}

// The message in weak_password repeats this number, so the two must change together.
constexpr size_t kMinPasswordLength = 6;

AuthReply weak_password() {
  AuthReply r = error(422, "weak_password", "Password should be at least 6 characters.");
  // Adds the weak_password.reasons list ["length"] next to code and message.
  r.body["weak_password"] = {{"reasons", {"length"}}};
  return r;
}

}  // namespace

AuthStore::AuthStore(AuthOptions options) : options_(options) {
  // libsodium must be initialised before randombytes_buf is used. The fake aborts if that fails.
  if (sodium_init() < 0) std::abort();
  // The secret is new for each store. Tokens are only recognised by lookup in access_tokens_,
  // never by checking their signature.
  jwt_secret_ = random_bytes(crypto_auth_hmacsha256_KEYBYTES);
}

// Seeds a user that is already confirmed, with its email lowered and all timestamps set to now.
void AuthStore::add_user(const std::string& email, const std::string& password) {
  std::lock_guard lock(mu_);
  User u;
  u.id = uuid_v4();
  u.email = lower(email);
  u.password = password;
  u.confirmed = true;
  u.created_at = u.updated_at = u.confirmed_at = iso_now();
  users_[u.id] = u;
}

bool AuthStore::confirms_signup(const std::string& email) const {
  return options_.confirm_all_signups || email.find("+confirm") != std::string::npos;
}

// This is a linear scan by exact match, so callers pass the email already lowered.
AuthStore::User* AuthStore::find_user_by_email(const std::string& email) {
  for (auto& [id, u] : users_)
    if (u.email == email) return &u;
  return nullptr;
}

AuthStore::User* AuthStore::find_user_by_id(const std::string& id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

// The identity entry repeats the user's own id as identity, id and user_id. Members of
// identity_data fill user_metadata only where the stored metadata lacks them, so a stored metadata
// "email" takes precedence.
json AuthStore::user_json(const User& u) const {
  auto or_null = [](const std::string& s) -> json { return s.empty() ? json(nullptr) : json(s); };
  json identity_data = {{"email", u.email}, {"email_verified", u.confirmed}, {"phone_verified", false}, {"sub", u.id}};
  json identity = {{"identity_id", u.id},
                   {"id", u.id},
                   {"user_id", u.id},
                   {"identity_data", identity_data},
                   {"provider", u.provider},
                   {"last_sign_in_at", or_null(u.last_sign_in_at)},
                   {"created_at", u.created_at},
                   {"updated_at", u.updated_at},
                   {"email", u.email}};
  json metadata = u.user_metadata;
  for (auto& [k, v] : identity_data.items())
    if (!metadata.contains(k)) metadata[k] = v;
  return {{"id", u.id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", u.email},
          {"email_confirmed_at", or_null(u.confirmed_at)},
          {"phone", ""},
          {"confirmation_sent_at", or_null(u.confirmation_sent_at)},
          {"confirmed_at", or_null(u.confirmed_at)},
          {"last_sign_in_at", or_null(u.last_sign_in_at)},
          {"app_metadata", {{"provider", u.provider}, {"providers", {u.provider}}}},
          {"user_metadata", metadata},
          {"identities", json::array({identity})},
          {"created_at", u.created_at},
          {"updated_at", u.updated_at},
          {"is_anonymous", false}};
}

// Records the new access token against the session and gives the session a fresh refresh token. It
// removes the previous refresh token from the index, so that token can no longer be used. Earlier
// access tokens stay in access_tokens_ and keep working until their exp. The caller holds mu_.
json AuthStore::issue_tokens(User& user, const std::string& session_id, const std::string& method) {
  long long now = now_s();
  long long exp = now + options_.token_ttl_s;
  json payload = {{"iss", "fake-account/auth/v1"},
                  {"sub", user.id},
                  {"aud", "authenticated"},
                  {"exp", exp},
                  {"iat", now},
                  {"email", user.email},
                  {"phone", ""},
                  {"app_metadata", {{"provider", user.provider}, {"providers", {user.provider}}}},
                  {"user_metadata", user.user_metadata},
                  {"role", "authenticated"},
                  {"aal", "aal1"},
                  {"amr", json::array({{{"method", method}, {"timestamp", now}}})},
                  {"session_id", session_id},
                  {"is_anonymous", false},
                  // Two tokens issued within one second must still differ.
                  {"jti", uuid_v4()}};
  std::string access = sign_jwt(payload, jwt_secret_);
  std::string refresh = base64url(random_bytes(12));
  access_tokens_[access] = {session_id, exp, false};
  // operator[] creates the session on first issue; refresh passes an existing id.
  Session& s = sessions_[session_id];
  if (!s.refresh_token.empty()) refresh_index_.erase(s.refresh_token);
  s.user_id = user.id;
  s.refresh_token = refresh;
  refresh_index_[refresh] = session_id;
  return {{"access_token", access},
          {"token_type", "bearer"},
          {"expires_in", options_.token_ttl_s},
          {"expires_at", exp},
          {"refresh_token", refresh},
          {"user", user_json(user)}};
}

// Every sign-in starts a new session id, so one user can hold several sessions at once.
json AuthStore::issue_session(User& user, const std::string& method) {
  user.last_sign_in_at = iso_now();
  return issue_tokens(user, uuid_v4(), method);
}

AuthReply AuthStore::sign_in_with_password(const json& body) {
  std::string email = lower(text_field(body, "email"));
  std::string password = text_field(body, "password");
  if (email.empty()) return error(400, "validation_failed", "missing email or phone");
  std::lock_guard lock(mu_);
  User* u = find_user_by_email(email);
  // An unknown address and a wrong password get the same reply.
  if (!u || u->password != password) return error(400, "invalid_credentials", "Invalid login credentials");
  if (!u->confirmed) return error(400, "email_not_confirmed", "Email not confirmed");
  return {200, issue_session(*u, "password")};
}

AuthReply AuthStore::refresh(const json& body) {
  std::string token = text_field(body, "refresh_token");
  if (token.empty()) return error(400, "validation_failed", "refresh_token required");
  std::lock_guard lock(mu_);
  auto it = refresh_index_.find(token);
  if (it == refresh_index_.end())
    return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string session_id = it->second;
  // The session comes from the index. Its user may have disappeared, which gets the same reply as
  // an unknown token.
  User* u = find_user_by_id(sessions_[session_id].user_id);
  if (!u) return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  // Rotation: the presented refresh token is spent, the session lives on with a new one.
  return {200, issue_tokens(*u, session_id, "token_refresh")};
}

// Email and password are checked before taking the lock. The duplicate check and the insert happen
// under it.
AuthReply AuthStore::sign_up(const json& body) {
  std::string email = lower(text_field(body, "email"));
  std::string password = text_field(body, "password");
  if (!plausible_email(email))
    return error(400, "validation_failed", "Unable to validate email address: invalid format");
  if (password.size() < kMinPasswordLength) return weak_password();
  std::lock_guard lock(mu_);
  if (find_user_by_email(email)) return error(422, "user_already_exists", "User already registered");
  User u;
  u.id = uuid_v4();
  u.email = email;
  u.password = password;
  u.created_at = u.updated_at = iso_now();
  // An object in "data" becomes the user's metadata as given.
  if (auto it = body.find("data"); it != body.end() && it->is_object()) u.user_metadata = *it;
  u.confirmed = !confirms_signup(email);
  if (u.confirmed) {
    u.confirmed_at = u.created_at;
  } else {
    u.confirmation_sent_at = u.created_at;
  }
  // The reference points at the map's copy, so issue_session stamps last_sign_in_at on the stored
  // user.
  User& stored = users_[u.id] = u;
  // A confirmed sign-up signs in at once; a pending one answers with the bare user and no session.
  if (stored.confirmed) return {200, issue_session(stored, "password")};
  return {200, user_json(stored)};
}

TokenState AuthStore::check_access_token(const std::string& access_token) {
  std::lock_guard lock(mu_);
  return token_state(access_token);
}

// Checks run in this order: unknown token, then expiry, then the session and user. An expired
// token whose session has ended therefore reports expired. A token is expired at exactly its exp
// second.
TokenState AuthStore::token_state(const std::string& access_token) const {
  auto it = access_tokens_.find(access_token);
  if (it == access_tokens_.end()) return TokenState::unknown;
  if (it->second.force_expired || it->second.expires_at <= now_s()) return TokenState::expired;
  auto s = sessions_.find(it->second.session_id);
  if (s == sessions_.end() || !users_.count(s->second.user_id)) return TokenState::session_ended;
  return TokenState::valid;
}

// Expects mu_ held. It sets err only when it returns null.
AuthStore::User* AuthStore::authorize(const std::string& access_token, AuthReply& err) {
  switch (token_state(access_token)) {
    case TokenState::valid:
      // The valid state means each of these three lookups finds its entry.
      return &users_.at(sessions_.at(access_tokens_.at(access_token).session_id).user_id);
    case TokenState::unknown:
      // An empty token means no Authorization header was given, which gets its own code.
      err = access_token.empty()
                ? error(401, "no_authorization", "This endpoint requires a valid Bearer token")
                : error(401, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is unknown");
      return nullptr;
    case TokenState::expired:
      err = error(401, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
      return nullptr;
    case TokenState::session_ended:
      // The client library takes this code as "signed out elsewhere" and drops its stored session.
      err = error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
      return nullptr;
  }
  return nullptr;
}

AuthReply AuthStore::get_user(const std::string& access_token) {
  std::lock_guard lock(mu_);
  AuthReply err;
  User* u = authorize(access_token, err);
  if (!u) return err;
  return {200, user_json(*u)};
}

// Changes are applied in the order password, email, data, each as soon as it passes its check. A
// later rejection therefore leaves earlier changes in place.
AuthReply AuthStore::update_user(const std::string& access_token, const json& body) {
  std::lock_guard lock(mu_);
  AuthReply err;
  User* u = authorize(access_token, err);
  if (!u) return err;
  if (auto it = body.find("password"); it != body.end() && it->is_string()) {
    std::string password = it->get<std::string>();
    if (password.size() < kMinPasswordLength) return weak_password();
    if (password == u->password)
      return error(422, "same_password", "New password should be different from the old password.");
    u->password = password;
  }
  if (auto it = body.find("email"); it != body.end() && it->is_string()) {
    // Taken over at once: the fake sends no confirmation mails.
    std::string email = lower(it->get<std::string>());
    if (!plausible_email(email))
      return error(400, "validation_failed", "Unable to validate email address: invalid format");
    User* other = find_user_by_email(email);
    if (other && other != u)
      return error(422, "email_exists", "A user with this email address has already been registered");
    u->email = email;
  }
  if (auto it = body.find("data"); it != body.end() && it->is_object()) {
    for (auto& [k, v] : it->items()) {
      // A null value removes that key from the metadata; any other value sets it.
      if (v.is_null()) {
        u->user_metadata.erase(k);
      } else {
        u->user_metadata[k] = v;
      }
    }
  }
  u->updated_at = iso_now();
  return {200, user_json(*u)};
}

// The token is checked before the scope, so a bad token wins over a bad scope. Ended sessions
// leave their access tokens in access_tokens_, where token_state then reports session_ended.
AuthReply AuthStore::sign_out(const std::string& access_token, const std::string& scope) {
  std::lock_guard lock(mu_);
  AuthReply err;
  User* u = authorize(access_token, err);
  if (!u) return err;
  if (scope != "global" && scope != "local" && scope != "others")
    return error(400, "validation_failed", "Unsupported logout scope");
  const std::string& own = access_tokens_[access_token].session_id;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    bool mine = it->first == own;
    // The session must belong to the user. Scope global ends all such sessions. For local,
    // (true)==mine ends only the caller's own session. For others, (false)==mine ends every
    // session except the caller's.
    bool ends = it->second.user_id == u->id && (scope == "global" || (scope == "local") == mine);
    if (ends) {
      refresh_index_.erase(it->second.refresh_token);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  // 204 with a null body, which send writes as a status alone.
  return {204, nullptr};
}

// Finds the address, or creates a confirmed google-provider user for it. An existing password user
// keeps its provider and simply gets an oauth session.
AuthReply AuthStore::google_session(const std::string& email) {
  std::lock_guard lock(mu_);
  std::string address = lower(email);
  User* u = find_user_by_email(address);
  if (!u) {
    User fresh;
    fresh.id = uuid_v4();
    fresh.email = address;
    fresh.provider = "google";
    fresh.confirmed = true;
    fresh.created_at = fresh.updated_at = fresh.confirmed_at = iso_now();
    u = &(users_[fresh.id] = fresh);
  }
  return {200, issue_session(*u, "oauth")};
}

// Returns true for any known address. Repeating the call changes nothing, because confirmed_at is
// stamped only the first time.
bool AuthStore::confirm_email(const std::string& email) {
  std::lock_guard lock(mu_);
  User* u = find_user_by_email(lower(email));
  if (!u) return false;
  if (!u->confirmed) {
    u->confirmed = true;
    u->confirmed_at = u->updated_at = iso_now();
  }
  return true;
}

// Marks every token issued so far as expired. Tokens issued afterwards, and all refresh tokens,
// are unaffected, so a client can still refresh.
void AuthStore::expire_access_tokens() {
  std::lock_guard lock(mu_);
  for (auto& [token, t] : access_tokens_) t.force_expired = true;
}

}  // namespace fakes::account
