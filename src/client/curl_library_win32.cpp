// libcurl linked into the program (statically, with its Schannel TLS): the
// table points at its functions, and only the global set-up can fail.
#include "client/curl_library.h"

namespace vk::http {
namespace {

Result<CurlLibrary> open() {
    CurlLibrary lib{
        .global_init = &curl_global_init,
        .easy_init = &curl_easy_init,
        .easy_cleanup = &curl_easy_cleanup,
        .easy_reset = &curl_easy_reset,
        .easy_setopt = &curl_easy_setopt,
        .easy_perform = &curl_easy_perform,
        .easy_getinfo = &curl_easy_getinfo,
        .easy_strerror = &curl_easy_strerror,
        .slist_append = &curl_slist_append,
        .slist_free_all = &curl_slist_free_all,
    };
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("cannot initialise libcurl");
    return lib;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
    // Set up once per process: libcurl keeps global state.
    static const Result<CurlLibrary> library = open();
    VK_TRY(library);
    return &*library;
}

}  // namespace vk::http
