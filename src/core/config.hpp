#pragma once
// The effective configuration of outside services: the built-in origins, each overridable at start
// by its environment variable, so one build runs against the real services and against test fakes.
#include "core/json.hpp"

#include <string>
#include <vector>

namespace core {

struct ServiceConfig {
  std::string website;                       // product web site (update manifest lives here)
  std::string backend;                       // maker's backend API origin; paths begin "/api/"
  std::string auth;                          // hosted account and data service origin
  std::string auth_key;                      // its public client key
  std::string elevenlabs;                    // ElevenLabs API origin (connect-src only)
  std::string youtube_web;                   // watch pages and caption tracks
  std::vector<std::string> youtube_images;   // video thumbnails, channel pictures, second thumbnails
  std::string google_oauth_consent;          // consent page origin
  std::string google_oauth_token;            // token endpoint origin (token-info is on the API host)
  std::vector<std::string> google_apis;      // Data (also user-info, token-info), Analytics, Reporting API origins
  std::string youtube_api;                   // YouTube API host (connect-src)
  std::string font_files;                    // web-font file host
  std::string update_url;                    // the update manifest address
  std::string update_pubkey;                 // base64 of the two-line update key
  std::string ytdlp;                         // yt-dlp executable override (absolute path) or empty
  bool audio_out_null = false;
};

// Built once from the built-in values and the environment; immutable afterwards.
const ServiceConfig& service_config();
// For tests: rebuild from the current environment.
void reload_service_config();

// The content security policy of every page: seven directives with the effective origins.
std::string content_security_policy();

// What the page learns of the configuration at start (no secrets).
core::json page_config_json();

// The built-in values, for tests.
ServiceConfig builtin_service_config();

}  // namespace core
