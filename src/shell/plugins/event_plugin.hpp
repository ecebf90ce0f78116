#pragma once
namespace shell::plugins {

// "plugin:event|listen/unlisten/emit/emit_to". Delivery to the page's handlers happens in the page;
// the shell keeps which handler ids are registered for which event.
void register_event_plugin();

}  // namespace shell::plugins
