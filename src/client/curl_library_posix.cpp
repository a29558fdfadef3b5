// libcurl opened at run time from the system's own copy.
#include "client/curl_library.h"

#include <string>

#include "os/shared_library.h"

namespace vk::http {
namespace {

// The versioned name, since the plain libcurl.so usually comes only with development packages.
constexpr const char* kLibraryName = "libcurl.so.4";

Result<CurlLibrary> open() {
    std::string error;
    const os::SharedLibrary library = os::SharedLibrary::open(kLibraryName, error);
    if (!library.isOpen()) return fail("cannot load libcurl: " + error);
    std::string missing;
    // F is deduced from the table's field, so each address is cast to the type curl.h declares.
    // Only the first missing name is kept, and it is checked after all lookups, before anything is
    // called through the table.
    auto symbol = [&]<class F>(F& target, const char* name) {
        target = reinterpret_cast<F>(library.symbol(name));
        if (!target && missing.empty()) missing = name;
    };
    CurlLibrary lib{};
    symbol(lib.global_init, "curl_global_init");
    symbol(lib.easy_init, "curl_easy_init");
    symbol(lib.easy_cleanup, "curl_easy_cleanup");
    symbol(lib.easy_reset, "curl_easy_reset");
    symbol(lib.easy_setopt, "curl_easy_setopt");
    symbol(lib.easy_perform, "curl_easy_perform");
    symbol(lib.easy_getinfo, "curl_easy_getinfo");
    symbol(lib.easy_strerror, "curl_easy_strerror");
    symbol(lib.slist_append, "curl_slist_append");
    symbol(lib.slist_free_all, "curl_slist_free_all");
    if (!missing.empty()) return fail("cannot load libcurl: missing symbol " + missing);
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("cannot initialise libcurl");
    return lib;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
    // Opened once per process and never closed: libcurl keeps global state.
    static const Result<CurlLibrary> library = open();
    // A failed opening is kept as well: later calls return the same error without trying again. On
    // success the pointer refers to the static table and stays valid while the program runs.
    VK_TRY(library);
    return &*library;
}

}  // namespace vk::http
