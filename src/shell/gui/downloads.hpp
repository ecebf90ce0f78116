#pragma once
// Downloads the page offers (an MP3 from the Vault page): only blob: addresses of the application's own
// origin are saved, into the user's download folder under the offered name, numbered when it is taken.
#include <filesystem>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// A blob: address made by the application's own page.
bool is_own_blob_uri(std::string_view uri);

// Where a download offered as `suggested` goes in `folder`: the name's last path segment (control
// characters dropped; "download" when nothing usable is left), then " (1)", " (2)", ... before the
// extension while a file of that name exists.
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested);

// Saves the downloads `view` starts; every other download is cancelled.
void attach_downloads(WebKitWebContext* context, WebKitWebView* view);

}  // namespace shell
