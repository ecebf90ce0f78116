#pragma once
// One diagnostic line on stderr with a bracketed area prefix, e.g. "[ytdlp] ...".
// Secrets (tokens, client secrets, codes) are never passed here.
#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace core {

void write_diagnostic_line(std::string_view line);

template <class... Args>
void diag(fmt::format_string<Args...> f, Args&&... args) {
  write_diagnostic_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace core
