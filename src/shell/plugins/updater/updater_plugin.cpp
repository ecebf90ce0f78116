/*
 * Exposes the updater as four blocking commands. check stores an offered update as a PendingUpdate
 * resource and returns its id; the other commands find that resource by the rid given, or by the
 * latest check's. Downloaded bytes stay on the resource from download to install, under its mutex,
 * so install needs an earlier download on the same resource. Progress reaches the page as events.
 */
#include "shell/plugins/updater/updater_plugin.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "core/log.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/plugins/plugin_command.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/updater/updater.hpp"

namespace shell::plugins {

namespace {
// Keeps the offered update and, after a download, its unverified bytes; these are cleared only by
// a successful install, so a failed install can be retried without downloading again.
struct PendingUpdate : Resource {
  explicit PendingUpdate(updater::AvailableUpdate u) : update(std::move(u)) {}
  updater::AvailableUpdate update;
  std::mutex mu;  // one download or install at a time
  std::optional<std::string> package;
};

// 0 until a check finds an update; each later one overwrites it, so an older rid is reached only
// when passed explicitly.
std::atomic<uint32_t> latest_rid{0};

core::Result<std::shared_ptr<PendingUpdate>> pending_update(const commands::CommandArgs& args) {
  QV_TRY(rid, args.get<std::optional<uint32_t>>("rid"));
  // An explicit rid wins, so an explicit 0 fails just as a missing check does.
  uint32_t id = rid.value_or(latest_rid.load());
  if (id == 0) return core::err("No update is pending: check for updates first");
  return get_resource<PendingUpdate>(id);
}

updater::DownloadProgress progress_events() {
  updater::DownloadProgress p;
  // A length the server did not state is sent as a JSON null contentLength.
  p.started = [](std::optional<uint64_t> length) {
    emit_event(kUpdaterProgressEvent,
               {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  };
  p.chunk = [](uint64_t n) {
    emit_event(kUpdaterProgressEvent, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  p.finished = [] { emit_event(kUpdaterProgressEvent, {{"event", "Finished"}}); };
  return p;
}

core::Status download(PendingUpdate& u, const updater::UpdaterOptions& options) {
  QV_TRY(bytes, updater::download_package(u.update, options, progress_events()));
  u.package = std::move(bytes);
  return {};
}

core::Status install(PendingUpdate& u, const updater::UpdaterOptions& options) {
  if (!u.package) return core::err("The update was not installed: it has not been downloaded yet");
  QV_TRY_VOID(updater::install_package(*u.package, u.update, options));
  core::diag("[updater] installed version {} at {}", u.update.version, options.target.string());
  // Frees the package's memory, up to max_package_bytes, once it is on disk.
  u.package.reset();
  return {};
}
}  // namespace

void register_updater_plugin() {
  register_blocking("plugin:updater|check", [](const commands::CommandArgs&) -> core::Result<json> {
    QV_TRY(found, updater::check_for_update(updater::default_updater_options()));
    if (!found) return json(nullptr);
    json answer = {{"version", found->version},
                   {"currentVersion", found->current_version},
                   {"date", found->pub_date ? json(*found->pub_date) : json(nullptr)},
                   {"body", found->notes}};
    QV_TRY(rid, add_resource(std::make_shared<PendingUpdate>(std::move(*found))));
    // Set only after add_resource succeeds, so a failed registration keeps the previous default.
    latest_rid = rid;
    answer["rid"] = rid;
    return answer;
  });
  register_blocking("plugin:updater|download", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(u, pending_update(args));
    // Held across the whole network download, so an install on the same rid waits for it to end.
    std::lock_guard lock(u->mu);
    QV_TRY_VOID(download(*u, updater::default_updater_options()));
    return json(nullptr);
  });
  register_blocking("plugin:updater|install", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(u, pending_update(args));
    std::lock_guard lock(u->mu);
    QV_TRY_VOID(install(*u, updater::default_updater_options()));
    return json(nullptr);
  });
  register_blocking("plugin:updater|download_and_install", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(u, pending_update(args));
    std::lock_guard lock(u->mu);
    // Read once, so both steps use the same settings.
    auto options = updater::default_updater_options();
    QV_TRY_VOID(download(*u, options));
    QV_TRY_VOID(install(*u, options));
    return json(nullptr);
  });
}

}  // namespace shell::plugins
