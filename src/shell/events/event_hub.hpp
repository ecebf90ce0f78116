#pragma once
// Native -> page events. Every open page (the window, serve-mode event streams) is a sink;
// emit() hands the event to each of them.
#include "core/json.hpp"

#include <functional>
#include <string>

namespace shell {

using EventSink = std::function<void(const std::string& event, const core::json& payload)>;

int add_event_sink(EventSink sink);
void remove_event_sink(int id);
// Emits to every sink; safe from any thread. Fails when no page is there to receive it.
bool emit_event(const std::string& event, const core::json& payload);
// Whether any page is there to receive events now.
bool has_event_sinks();

}  // namespace shell
