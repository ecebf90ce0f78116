#include "shell/window/main_thread.hpp"

#include <glib.h>

namespace shell {

void run_on_main_thread(std::function<void()> fn) {
  GMainContext* main_context = g_main_context_default();
  if (g_main_context_is_owner(main_context)) {
    fn();
    return;
  }
  // Always queued otherwise: g_main_context_invoke would run it on the calling thread whenever the
  // loop is not running yet, which is not the thread that owns the GTK objects.
  auto* task = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main_context);
  g_source_unref(source);
}

}  // namespace shell
