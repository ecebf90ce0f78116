#include "shell/window/reply_envelope.hpp"

namespace shell {

void write_reply_envelope(const core::Result<core::json>& r, std::string& out) {
  using core::json;
  out.clear();
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  if (r.ok()) {
    out += R"({"ok":true,"value":)";
    writer.dump(r.value(), false, false, 0);
  } else {
    out += R"({"ok":false,"error":)";
    writer.dump(json(r.error()), false, false, 0);
  }
  out += '}';
}

}  // namespace shell
