// libcurl is opened on the first request instead of being linked, so that
// commands that send nothing (version, help, config) start without mapping
// libcurl and its thirty-odd dependencies.
#pragma once

#include <curl/curl.h>

#include "core/error.h"

namespace vk::http {

struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The library, opened and initialised once; the error tells what failed.
Result<const CurlLibrary*> curlLibrary();

}  // namespace vk::http
