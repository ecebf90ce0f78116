/*
 * Builds and runs the application's one GTK window, which hosts a WebKit view. run_window_app
 * makes a persistent web context with the application scheme, then a view with the navigation
 * policy and script bridge, then the window. It loads the start page and runs the GTK loop until
 * the window is destroyed. the_window and the_view are set only while the window exists and are
 * used on the main thread; window_exists mirrors that state for other threads. SIGTERM and SIGINT
 * destroy the window, which ends the loop.
 */
#include "shell/gui/main_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <string>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/gui/app_scheme.hpp"
#include "shell/gui/downloads.hpp"
#include "shell/gui/script_bridge.hpp"
#include "shell/gui/window_probe.hpp"
#include "shell/window/app_origin.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/window_icon.hpp"

namespace shell {

namespace {
constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Quorvantis";
constexpr int kWidth = 1280, kHeight = 800, kMinWidth = 900, kMinHeight = 600;

// Main thread only.
GtkWindow* the_window = nullptr;
WebKitWebView* the_view = nullptr;
// Readable from any thread.
std::atomic<bool> window_exists{false};

// about:blank and about:srcdoc are allowed so that empty and inline frames still load.
bool navigation_allowed(const char* uri) {
  if (!uri) return false;
  std::string_view u = uri;
  return is_app_uri(u) || u == "about:blank" || u == "about:srcdoc";
}

// Every navigation (main frame or frame) stays on the application's origin; outside addresses are
// opened through the opener plugin, never inside the window. New windows are not created.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response decisions and all other types fall through to WebKit's default, because the handler
  // returns FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (navigation_allowed(uri)) return FALSE;
  // The page offers files (an MP3 of the vault) as links to blob: addresses: those become downloads.
  if (uri && is_own_blob_uri(uri)) {
    // The download must still pass the origin and view check in on_download_started.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // The address itself is not logged: it may carry a sign-in code.
  core::diag("[window] refused a navigation away from the application");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  core::diag("[window ERROR] the web view's process ended ({}); reloading the interface",
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit");
  // Loading the start page again brings up a fresh page process.
  webkit_web_view_load_uri(view, kAppStartUri);
}

void on_window_destroyed(GtkWidget*, gpointer) {
  window_exists = false;
  the_window = nullptr;
  the_view = nullptr;
  // Ends the loop in run_window_app, which then releases the view and the context.
  gtk_main_quit();
}

gboolean on_stop_signal(gpointer) {
  if (the_window) gtk_widget_destroy(GTK_WIDGET(the_window));
  else gtk_main_quit();
  // The source stays installed so a repeated signal is still handled; run_window_app removes both
  // sources after the loop ends.
  return G_SOURCE_CONTINUE;
}

void set_window_icon(GtkWindow* window) {
  const auto& pixels = window_icon_rgba();
  // Wraps the icon pixels without copying them and with no destroy function, so window_icon_rgba's
  // buffer must outlive the pixbuf. Each row is kWindowIconSize * 4 bytes of RGBA.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                             kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// The web view's storage lives in the application's data folder, so local storage survives restarts.
core::Result<WebKitWebContext*> make_web_context() {
  auto data_dir = core::app_data_dir();
  if (!data_dir) return core::err("the application data folder is unknown (neither XDG_DATA_HOME nor HOME is set)");
  auto cache_root = core::app_local_data_dir();
  std::string data = (*data_dir / "webview").string();
  // The cache falls back to the data folder when no local data folder is known.
  std::string cache = ((cache_root ? *cache_root : *data_dir) / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // An ephemeral manager would keep nothing on disk, so it is refused.
  if (!manager || webkit_website_data_manager_is_ephemeral(manager))
    return core::err("WebKit could not set up the web view's storage");
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!context) return core::err("WebKit could not create its web context");
  register_app_scheme(context);
  return context;
}

core::Result<WebKitWebView*> make_web_view(WebKitWebContext* context, const WindowAppHooks& hooks) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!widget || !WEBKIT_IS_WEB_VIEW(widget)) return core::err("WebKit could not create the web view");
  auto* view = WEBKIT_WEB_VIEW(widget);
  // Sinking the floating reference makes the view owned here. The matching unref happens on
  // failure below or at the end of run_window_app.
  g_object_ref_sink(view);
  // WebKitGTK binds no zoom shortcuts of its own and none are added here: zoom hotkeys stay off.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  start_window_probe_if_requested(view);
  if (auto bridge = attach_script_bridge(view, hooks.on_page_gone); !bridge.ok()) {
    g_object_unref(view);
    return core::err("WebKit could not set up the page bridge: " + bridge.error());
  }
  return view;
}

GtkWindow* make_window(WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window), kWindowLabel);
  gtk_window_set_role(window, kWindowLabel);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  set_window_icon(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
  return window;
}
}  // namespace

GtkWindow* main_gtk_window() { return the_window; }
WebKitWebView* main_web_view() { return the_view; }

namespace gui {

core::Result<int> run_window_app(const WindowAppHooks& hooks) {
  if (!gtk_init_check(nullptr, nullptr))
    return core::err("cannot open the window: no display is available (DISPLAY / WAYLAND_DISPLAY)");
  QV_TRY(context, make_web_context().context("cannot set up WebKit"));
  auto view = make_web_view(context, hooks);
  if (!view.ok()) {
    g_object_unref(context);
    return core::err("cannot set up WebKit: " + view.error());
  }

  // Set before attach_downloads, so the download check compares each download against this view.
  the_view = *view;
  attach_downloads(context, the_view);
  the_window = make_window(the_view);
  window_exists = true;
  // Loading starts before before_show runs, so the page may already be loading while that hook
  // prepares.
  webkit_web_view_load_uri(the_view, kAppStartUri);
  if (hooks.before_show) {
    if (auto prepared = hooks.before_show(); !prepared.ok()) {
      // Not a close by the user: no event loop to end yet.
      g_signal_handlers_disconnect_by_func(the_window, reinterpret_cast<gpointer>(on_window_destroyed), nullptr);
      gtk_widget_destroy(GTK_WIDGET(the_window));
      window_exists = false;
      the_window = nullptr;
      the_view = nullptr;
      detach_script_bridge();
      g_object_unref(*view);
      g_object_unref(context);
      return core::err(prepared.error());
    }
  }
  gtk_widget_show_all(GTK_WIDGET(the_window));
  gtk_window_present(the_window);
  gtk_widget_grab_focus(GTK_WIDGET(the_view));

  // SIGTERM / SIGINT close the window the regular way, so the web view's storage is written out.
  guint term = g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
  guint intr = g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
  if (hooks.on_ready) {
    auto* ready = new std::function<void()>(hooks.on_ready);
    // Runs once at idle after the loop starts, and the destroy notify frees the heap copy.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // Blocks until on_window_destroyed or on_stop_signal quits the loop.
  gtk_main();

  g_source_remove(term);
  g_source_remove(intr);
  detach_script_bridge();
  g_object_unref(*view);
  g_object_unref(context);
  return 0;
}

bool main_window_exists() { return window_exists; }

void focus_main_window() {
  // Deferred to the main thread, where it does nothing if the window is already gone.
  run_on_main_thread([] {
    if (!the_window) return;
    gtk_window_deiconify(the_window);
    gtk_window_present(the_window);
  });
}

}  // namespace gui

}  // namespace shell
