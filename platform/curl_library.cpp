// libcurl is loaded on the first transfer, not at start: it brings a tree of some twenty
// libraries (OpenSSL, GnuTLS, Kerberos, LDAP, SSH, RTMP, ...) that a session without a book
// download, an update check or a question to a company's model never needs, and that the
// idle program would otherwise hold. The functions of curl's interface that the program calls
// are defined here and forward to the library, which the first call loads. When it cannot be
// loaded, curl_global_init fails, the two handle factories answer null and
// curl_slist_append answers null, which the callers report as their client failing to start;
// the other functions are only reached with a handle that the library gave.
#define CURL_DISABLE_TYPECHECK  // the checking macros would hide the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "base/on_demand_library.h"

namespace {

struct CurlFunctions {
    bool loaded = false;
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

CurlFunctions load() {
    CurlFunctions functions;
    tamsel::OnDemandLibrary library(TAMSEL_CURL_LIBRARY);
    library.find("curl_global_init", functions.global_init);
    library.find("curl_easy_init", functions.easy_init);
    library.find("curl_easy_setopt", functions.easy_setopt);
    library.find("curl_easy_perform", functions.easy_perform);
    library.find("curl_easy_getinfo", functions.easy_getinfo);
    library.find("curl_easy_cleanup", functions.easy_cleanup);
    library.find("curl_easy_strerror", functions.easy_strerror);
    library.find("curl_slist_append", functions.slist_append);
    library.find("curl_slist_free_all", functions.slist_free_all);
    library.find("curl_multi_init", functions.multi_init);
    library.find("curl_multi_add_handle", functions.multi_add_handle);
    library.find("curl_multi_remove_handle", functions.multi_remove_handle);
    library.find("curl_multi_perform", functions.multi_perform);
    library.find("curl_multi_poll", functions.multi_poll);
    library.find("curl_multi_info_read", functions.multi_info_read);
    library.find("curl_multi_cleanup", functions.multi_cleanup);
    functions.loaded = library.loaded();
    return functions;
}

CurlFunctions const& curl() {
    static CurlFunctions const functions = load();
    return functions;
}

}  // namespace

CURLcode curl_global_init(long flags) {
    return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return curl().loaded ? curl().easy_init() : nullptr;
}

// The option's number says the type of its one argument, as curl reads it: a long, an object
// pointer, a function pointer, a curl_off_t or a blob pointer.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = curl().easy_setopt(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        result = curl().easy_setopt(handle, option, va_arg(arguments, curl_blob*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().easy_perform(handle);
}

// Every piece of information is written through the one pointer that follows.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list arguments;
    va_start(arguments, info);
    CURLcode const result = curl().easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

void curl_easy_cleanup(CURL* handle) {
    curl().easy_cleanup(handle);
}

char const* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "the HTTP library could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, char const* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list != nullptr)
        curl().slist_free_all(list);
}

CURLM* curl_multi_init() {
    return curl().loaded ? curl().multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return curl().multi_add_handle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return curl().multi_remove_handle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().multi_perform(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_count,
                          int timeout_ms, int* ready) {
    return curl().multi_poll(multi, extra, extra_count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return curl().multi_info_read(multi, left);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().multi_cleanup(multi);
}
