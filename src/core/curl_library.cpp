/*
 * Loads libcurl on the first call and fills a table of its function pointers, each looked up by
 * its exported name. The static is built once, so every later call returns the same table or the
 * same error.
 */
#include "core/curl_library.hpp"

#include "core/library_on_demand.hpp"

namespace core {

Result<const CurlLibrary*> curl_library() {
  static const LibraryTable<CurlLibrary> loaded("libcurl.so.4", "libcurl", [](LibraryOnDemand& lib, CurlLibrary& f) {
    lib.take(f.easy_init, "curl_easy_init");
    lib.take(f.easy_setopt, "curl_easy_setopt");
    lib.take(f.easy_perform, "curl_easy_perform");
    lib.take(f.easy_getinfo, "curl_easy_getinfo");
    lib.take(f.easy_reset, "curl_easy_reset");
    lib.take(f.easy_cleanup, "curl_easy_cleanup");
    lib.take(f.easy_strerror, "curl_easy_strerror");
    lib.take(f.share_init, "curl_share_init");
    lib.take(f.share_setopt, "curl_share_setopt");
    lib.take(f.share_cleanup, "curl_share_cleanup");
    lib.take(f.slist_append, "curl_slist_append");
    lib.take(f.slist_free_all, "curl_slist_free_all");
    lib.take(f.url, "curl_url");
    lib.take(f.url_set, "curl_url_set");
    lib.take(f.url_get, "curl_url_get");
    lib.take(f.url_cleanup, "curl_url_cleanup");
    lib.take(f.url_strerror, "curl_url_strerror");
    lib.take(f.free, "curl_free");
    lib.take(f.version_info, "curl_version_info");
    // curl_global_init is needed only here, so it is looked up into a local variable rather than
    // into the table.
    decltype(&::curl_global_init) global_init = nullptr;
    lib.take(global_init, "curl_global_init");
    // Once, before any handle exists.
    if (lib.ok()) global_init(CURL_GLOBAL_DEFAULT);
  });
  // A failed load is answered with the loader's text on every call.
  if (!loaded.get()) return err(loaded.error());
  return loaded.get();
}

}  // namespace core
