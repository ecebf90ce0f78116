/*
 * Checks a JSON manifest for a newer version, downloads that version's package for this build's
 * platform key into memory with progress callbacks and a size cap, then installs it by verifying
 * its signature and renaming a synced temporary copy over the program file. check_for_update
 * yields an AvailableUpdate whose url and signature download_package and install_package then
 * consume, so the calls run in that order. The downloaded bytes pass from download to install only
 * through the caller. Options come from default_updater_options, which reads the service
 * configuration and the running program's path.
 */
#include "shell/plugins/updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/config.hpp"
#include "core/curl_library.hpp"
#include "core/http_client.hpp"
#include "core/fd_io.hpp"
#include "core/json_decode.hpp"
#include "core/paths.hpp"
#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/semver.hpp"

namespace shell::updater {
namespace fs = std::filesystem;
using core::json;

namespace {
// One value under the manifest's "platforms" object, found there by platform_key(); finish turns
// whatever the reader gathered into the result.
struct PlatformEntry {
  std::string signature, url;
  static core::Result<PlatformEntry> decode(const json& v) {
    PlatformEntry e;
    core::RecordReader r(v, "PlatformEntry");
    r.field("signature", e.signature);
    r.field("url", e.url);
    return r.finish(std::move(e));
  }
};

// notes and pub_date are held as optionals: check_for_update turns missing notes into an empty
// string and passes the date on as it is.
struct Manifest {
  std::string version;
  std::optional<std::string> notes, pub_date;
  std::map<std::string, PlatformEntry> platforms;
  static core::Result<Manifest> decode(const json& v) {
    Manifest m;
    core::RecordReader r(v, "Manifest");
    r.field("version", m.version);
    r.field("notes", m.notes);
    r.field("pub_date", m.pub_date);
    r.field("platforms", m.platforms);
    return r.finish(std::move(m));
  }
};
}  // namespace

// Chosen at compile time from the architecture macro, so a build for any other architecture looks
// for a package under "linux-unknown".
const char* platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

// A path ending in " (deleted)", as Linux reports a running program whose file has been replaced,
// loses that suffix: "/opt/app/bin (deleted)" becomes "/opt/app/bin", the name the new file now
// has. A path that is only the suffix is left alone by the size check.
fs::path installed_program_path() {
  std::string exe = core::executable_path().string();
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe;
}

UpdaterOptions default_updater_options() {
  const auto& c = core::service_config();
  UpdaterOptions o;
  o.manifest_url = c.update_url;
  o.public_key = c.update_pubkey;
  o.current_version = plugins::kAppVersion;
  const char* target = std::getenv("QUORVANTIS_UPDATE_TARGET");
  // The override applies only when it is absolute (starts with '/'); an empty or relative value
  // falls back to the running program's file.
  o.target = target && *target == '/' ? fs::path(target) : installed_program_path();
  return o;
}

// The version comparison comes before the platform lookup, so a manifest without this platform
// fails only when it offers a newer version.
core::Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterOptions& options) {
  auto fail = [](const std::string& why) { return core::err("Failed to check for updates: " + why); };
  core::HttpRequest req;
  req.url = options.manifest_url;
  req.headers = {{"Accept", "application/json"}};
  req.timeout = options.manifest_timeout;
  // Caps the manifest body at 1 << 20 = 1048576 bytes.
  req.max_body_bytes = 1 << 20;
  auto res = core::http_client().send(req);
  if (!res.ok()) return fail(res.error());
  if (res->status != 200) return fail(fmt::format("the update server answered HTTP {}", res->status));
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  json body = json::parse(res->body, nullptr, false);
  if (body.is_discarded()) return fail("the update manifest is not JSON");
  auto manifest = core::decode_json<Manifest>(body);
  if (!manifest.ok()) return fail("the update manifest is malformed: " + manifest.error());
  auto offered = parse_semver(manifest->version);
  if (!offered.ok()) return fail(offered.error());
  auto current = parse_semver(options.current_version);
  if (!current.ok()) return fail(current.error());
  // An equal version, or one of lower precedence such as "1.0.0-beta" against "1.0.0", gives an
  // empty optional: no update, not an error.
  if (compare_semver(offered.value(), current.value()) <= 0) return std::optional<AvailableUpdate>{};
  auto platform = manifest->platforms.find(platform_key());
  if (platform == manifest->platforms.end())
    return fail(fmt::format("the update manifest has no package for {}", platform_key()));
  AvailableUpdate u;
  u.version = manifest->version;
  u.current_version = options.current_version;
  u.notes = manifest->notes.value_or("");
  u.pub_date = manifest->pub_date;
  u.signature = platform->second.signature;
  u.url = platform->second.url;
  return std::optional<AvailableUpdate>{std::move(u)};
}

namespace {
// State shared by both libcurl callbacks through their user pointer: started lets the progress
// start fire at most once, and too_large tells an abort for size apart from other curl failures.
struct Download {
  const core::CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const DownloadProgress* progress = nullptr;
  uint64_t limit = 0;
  std::string body;
  bool started = false;
  bool too_large = false;

  // Reads the code of the response being received; with redirects followed it changes from one
  // response to the next, so the callbacks ask each time.
  long status() const {
    long s = 0;
    curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &s);
    return s;
  }
  bool success_status() const {
    long s = status();
    return s >= 200 && s < 300;
  }
};

// libcurl calls this once per header line; returning size * n reports every byte taken, and any
// other count would abort the transfer.
size_t on_download_header(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  std::string_view line(data, size * n);
  // The blank line ends one response's headers; a redirect's headers are followed by the next response's.
  if ((line == "\r\n" || line == "\n") && !d->started && d->success_status()) {
    curl_off_t length = -1;
    // -1 means no length was stated and is passed to started as nullopt.
    d->curl->easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    d->started = true;
    if (d->progress->started)
      d->progress->started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
  return size * n;
}

size_t on_download_body(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t len = size * n;
  // The bodies of non-2xx responses are neither stored nor counted against the limit.
  if (!d->success_status()) return len;  // an error page: read and dropped
  // Returning 0 makes libcurl stop with a write error. With a limit of 100 and 90 bytes held, a
  // 20-byte chunk gives 110 > 100 and aborts.
  if (d->body.size() + len > d->limit) {
    d->too_large = true;
    return 0;
  }
  d->body.append(data, len);
  if (d->progress->chunk) d->progress->chunk(len);
  return len;
}
}  // namespace

// One blocking transfer on a fresh easy handle: at most 10 redirects, http or https only, and
// failure once less than 1 byte per second arrives for stall_seconds.
core::Result<std::string> download_package(const AvailableUpdate& update, const UpdaterOptions& options,
                                           const DownloadProgress& progress) {
  auto fail = [](const std::string& why) { return core::err("Failed to download the update: " + why); };
  auto lib = core::curl_library();
  if (!lib.ok()) return fail(lib.error());
  const core::CurlLibrary& curl = **lib;
  CURL* h = curl.easy_init();
  if (!h) return fail("could not create an HTTP request");
  Download d;
  d.curl = &curl;
  d.handle = h;
  d.progress = &progress;
  d.limit = options.max_package_bytes;
  curl.easy_setopt(h, CURLOPT_URL, update.url.c_str());
  curl.easy_setopt(h, CURLOPT_USERAGENT, "Quorvantis/1.0");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_download_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &d);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_download_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &d);
  CURLcode rc = curl.easy_perform(h);
  // Read before cleanup, after which the handle is gone.
  long status = d.status();
  curl.easy_cleanup(h);
  // Checked before rc, because the abort it causes also shows up as a curl error.
  if (d.too_large) return fail(fmt::format("the package is larger than {} bytes", options.max_package_bytes));
  if (rc != CURLE_OK) return fail(curl.easy_strerror(rc));
  if (status < 200 || status >= 300) return fail(fmt::format("the update server answered HTTP {}", status));
  // When no success header block was seen, started still fires once, with the body's size, so a
  // listener gets started before finished.
  if (!d.started && progress.started) progress.started(static_cast<uint64_t>(d.body.size()));
  if (progress.finished) progress.finished();
  return std::move(d.body);
}

namespace {
// Replaces `target` with `program` in one step: a reader sees the old file or the new one, never a part.
core::Status replace_program_file(std::string_view program, const fs::path& target) {
  fs::path dir = target.parent_path();
  // The temporary file sits in the target's directory because rename replaces in one step only
  // within one filesystem; mkostemp fills in the XXXXXX.
  std::string tmpl = (dir / ".quorvantis-update-XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return core::err(fmt::format("cannot write beside {}: {}", target.string(), std::strerror(errno)));
  // Closes and removes the temporary file, so a failed step leaves nothing beside the target.
  auto cleanup = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return core::err(why);
  };
  if (auto w = core::write_all(fd, program); !w.ok()) return cleanup("cannot write the new program: " + w.error());
  // Synced before the rename so a crash cannot leave the target name on an empty or partial file.
  if (::fsync(fd) != 0) return cleanup(fmt::format("cannot write the new program: {}", std::strerror(errno)));
  if (::fchmod(fd, 0755) != 0) return cleanup(fmt::format("cannot make the new program executable: {}", std::strerror(errno)));
  // close can report a delayed write error; the descriptor is released either way, so only the
  // file is removed.
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return core::err(fmt::format("cannot write the new program: {}", std::strerror(errno)));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    // Saved because unlink may overwrite errno.
    int e = errno;
    ::unlink(tmpl.c_str());
    return core::err(fmt::format("cannot replace {}: {}", target.string(), std::strerror(e)));
  }
  // The rename itself must survive a power cut too.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}
}  // namespace

// The signature is verified over the exact bytes before anything is written, so a package that
// fails verification never reaches the disk.
core::Status install_package(std::string_view package, const AvailableUpdate& update, const UpdaterOptions& options) {
  auto fail = [](const std::string& why) { return core::err("The update was not installed: " + why); };
  auto key = parse_public_key(options.public_key);
  if (!key.ok()) return fail(key.error());
  if (auto v = verify_package_signature(package, update.signature, key.value()); !v.ok()) return fail(v.error());
  // The first four bytes must be the ELF magic (0x7f 'E' 'L' 'F'); the architecture is not checked
  // here.
  if (package.size() < 4 || package.compare(0, 4, "\x7f" "ELF") != 0)
    return fail("the package is not a program for this system");
  // Refused before any temporary file is made.
  if (options.target.empty()) return fail("the program's own file cannot be found");
  if (auto r = replace_program_file(package, options.target); !r.ok()) return fail(r.error());
  return {};
}

}  // namespace shell::updater
