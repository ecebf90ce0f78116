/*
 * Serves the page from the embedded Brotli table. serve_asset maps a request path through its
 * fallbacks to a table key, and get_asset decompresses that entry. For HTML, each nonce
 * placeholder gets a fresh random value and a config meta tag goes in before </head>.
 * policy_with_sources then writes those nonces and the script hashes into the content security
 * policy. stored_asset_brotli hands out the compressed bytes unchanged.
 */
#include "shell/assets/asset_provider.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/config.hpp"
#include "core/html_text.hpp"
#include "core/log.hpp"
#include "core/url.hpp"
#include "shell/assets/asset_table.hpp"

namespace shell {

namespace {
// Scans the table in order, and the first matching key wins.
const AssetEntry* find_entry(const std::string& key) {
  for (const auto& e : asset_entries())
    if (e.key == key) return &e;
  return nullptr;
}

// The type is chosen by the text after the last dot. A key with no dot, or with any unlisted
// extension, is served as application/octet-stream.
std::string content_type_for(const std::string& key) {
  auto dot = key.rfind('.');
  std::string ext = dot == std::string::npos ? "" : key.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "json") return "application/json";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wasm") return "application/wasm";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

// Turns 16 random bytes into 32 hex characters; the buffer holds one more for the terminating NUL.
std::string fresh_nonce() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

// Replaces every placeholder with its own fresh nonce; returns the nonces used.
std::vector<std::string> fill_nonces(std::string& body, const std::string& placeholder) {
  std::vector<std::string> used;
  size_t pos = 0;
  while ((pos = body.find(placeholder, pos)) != std::string::npos) {
    std::string n = fresh_nonce();
    // Moving past the inserted nonce stops the search from rescanning it. Each placeholder gets
    // its own nonce.
    body.replace(pos, placeholder.size(), n);
    pos += n.size();
    used.push_back(std::move(n));
  }
  return used;
}

// The page learns the effective outside origins from the shell, never from values baked into its build.
void inject_page_config(std::string& body) {
  std::string meta = "<meta name=\"quorvantis-config\" content=\"" +
                     core::html_escape(core::page_config_json().dump()) + "\">";
  auto head = body.find("</head>");
  // A page without </head> gets no config tag and is otherwise served unchanged.
  if (head == std::string::npos) return;
  body.insert(head, meta);
}
}  // namespace

std::optional<std::string> get_asset(const std::string& key) {
  const AssetEntry* e = find_entry(key);
  if (!e) return std::nullopt;
  // The buffer is sized to the recorded uncompressed length. A stream that fails, or that decodes
  // to any other length, yields nothing rather than a short body.
  std::string out(e->size, '\0');
  size_t decoded = e->size;
  auto rc = BrotliDecoderDecompress(e->stored_size, e->stored, &decoded,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->size) return std::nullopt;
  return out;
}

std::optional<std::string_view> stored_asset_brotli(const std::string& key) {
  const AssetEntry* e = find_entry(key);
  if (!e) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(e->stored), e->stored_size);
}

std::string policy_with_sources(const std::string& policy, const std::vector<std::string>& script_nonces,
                                const std::vector<std::string>& style_nonces) {
  // Parse "name src src; name src" into directives, extend script-src and style-src, write back.
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> dirs;
  size_t start = 0;
  // Using <= lets the empty tail after a final ';' be read as a part; it names no directive and is
  // dropped. Example: "default-src 'self'; script-src 'self';" gives two directives.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    std::string part = policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Directive d;
    size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      size_t j = part.find(' ', i);
      std::string tok = part.substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (!tok.empty()) {
        if (d.name.empty()) d.name = tok;
        else d.sources.push_back(tok);
      }
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (!d.name.empty()) dirs.push_back(std::move(d));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Only directives already in the policy are extended, so a policy without script-src gets no
  // nonces or hashes. 'self' goes first when missing, then one 'nonce-…' source per nonce, then
  // the hashes.
  auto extend = [&](const char* name, const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
    if (nonces.empty() && hashes.empty()) return;
    for (auto& d : dirs) {
      if (d.name != name) continue;
      bool has_self = false;
      for (const auto& s : d.sources) has_self |= s == "'self'";
      if (!has_self) d.sources.insert(d.sources.begin(), "'self'");
      for (const auto& n : nonces) d.sources.push_back("'nonce-" + n + "'");
      for (const auto& h : hashes) d.sources.push_back(h);
    }
  };
  extend("script-src", script_nonces, script_hashes());
  extend("style-src", style_nonces, {});
  std::string out;
  // Writes each directive back as "name src src", joined by "; ", so the original spacing is not
  // kept.
  for (const auto& d : dirs) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::optional<ServedAsset> serve_asset(const std::string& request_path) {
  std::string path = request_path;
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = core::percent_decode(path);
  // Percent-decoding happens after the trailing slash is trimmed and before the leading one is
  // removed. Example: "/about/" becomes "about", which is tried as "/about", "/about.html",
  // "/about/index.html" and then "/index.html". An empty path starts at "/index.html".
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // The last candidate makes any unknown path fall back to the entry page. Nothing is returned
  // only when that page is missing too.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  std::optional<std::string> body;
  std::string key;
  for (size_t i = 0; i < 4; ++i) {
    body = get_asset(candidates[i]);
    if (body) {
      key = candidates[i];
      break;
    }
    if (i < 3) core::diag("[assets] debug: {} not found, trying the next fallback", candidates[i]);
  }
  if (!body) {
    core::diag("[assets ERROR] the entry page /index.html is missing");
    return std::nullopt;
  }
  ServedAsset out;
  out.key = key;
  out.content_type = content_type_for(key);
  if (key.size() > 5 && key.compare(key.size() - 5, 5, ".html") == 0) {
    // Nonces are drawn per response, so each HTML answer carries its own values and a policy that
    // matches them.
    auto script_nonces = fill_nonces(*body, kScriptNoncePlaceholder);
    auto style_nonces = fill_nonces(*body, kStyleNoncePlaceholder);
    inject_page_config(*body);
    out.content_security_policy = policy_with_sources(core::content_security_policy(), script_nonces, style_nonces);
    out.content_type = "text/html";
  }
  out.body = std::move(*body);
  return out;
}

}  // namespace shell
