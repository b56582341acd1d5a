// Forwarders for the parts of libcurl the program uses: each opens the library
// on its first call (see DeferredLibrary.h). Signatures as the library declares them.
#include "platform/linux/DeferredLibrary.h"

#include <cstdarg>
#include <curl/curl.h>

namespace {
// The one argument after an option, read as the type its number says
// (libcurl's own convention: long, object pointer, function pointer, curl_off_t, blob).
template <typename Option, typename Handle, typename Code>
Code setOption(Code (*real)(Handle*, Option, ...), Handle* handle, Option option, va_list args) {
    // Option numbers are a type base in steps of 10000 plus an index: CURLOPT_TIMEOUT (13) gives
    // 0, CURLOPT_URL (10002) gives 1, CURLOPT_WRITEFUNCTION (20011) gives 2 and
    // CURLOPT_INFILESIZE_LARGE (30115) gives 3.
    const long kind = long(option) / 10000;
    switch (kind) {
    case 0: return real(handle, option, va_arg(args, long));
    case 2: return real(handle, option, va_arg(args, void (*)()));
    case 3: return real(handle, option, va_arg(args, curl_off_t));
    // Kinds 1 and 4, objects and blobs, both travel as a plain data pointer.
    default: return real(handle, option, va_arg(args, void*));
    }
}
}  // namespace

// Variadic arguments cannot be passed on as they stand, so the one argument is read and passed
// again. It must have the option's exact type: a long option needs 1L, since reading an int as a
// long is undefined.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode code = setOption(WT_DEFERRED_CALL(curl, curl_easy_setopt), curl, option, args);
    va_end(args);
    return code;
}

CURLMcode curl_multi_setopt(CURLM* multi_handle, CURLMoption option, ...) {
    va_list args;
    va_start(args, option);
    // The multi options share the numbering, so the same helper serves: CURLMOPT_MAXCONNECTS (6)
    // is read as a long.
    const CURLMcode code = setOption(WT_DEFERRED_CALL(curl, curl_multi_setopt), multi_handle, option, args);
    va_end(args);
    return code;
}

// Every information item is answered through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    // The caller's pointer may be a long*, a char** or another type; it is only carried here, and
    // the library writes through it as info demands.
    void* out = va_arg(args, void*);
    va_end(args);
    return WT_DEFERRED_CALL(curl, curl_easy_getinfo)(curl, info, out);
}

CURLMcode curl_multi_poll(CURLM* multi_handle, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret) {
    return WT_DEFERRED_CALL(curl, curl_multi_poll)(multi_handle, extra_fds, extra_nfds, timeout_ms, ret);
}

void curl_easy_cleanup(CURL* curl) {
    WT_DEFERRED_CALL(curl, curl_easy_cleanup)(curl);
}

CURL* curl_easy_init() {
    return WT_DEFERRED_CALL(curl, curl_easy_init)();
}

const char* curl_easy_strerror(CURLcode a0) {
    return WT_DEFERRED_CALL(curl, curl_easy_strerror)(a0);
}

CURLcode curl_global_init(long flags) {
    return WT_DEFERRED_CALL(curl, curl_global_init)(flags);
}

CURLMcode curl_multi_add_handle(CURLM* multi_handle, CURL* curl_handle) {
    return WT_DEFERRED_CALL(curl, curl_multi_add_handle)(multi_handle, curl_handle);
}

CURLMcode curl_multi_cleanup(CURLM* multi_handle) {
    return WT_DEFERRED_CALL(curl, curl_multi_cleanup)(multi_handle);
}

// The message belongs to the multi handle and is lost once its easy handle is removed, so read it
// before curl_multi_remove_handle.
CURLMsg* curl_multi_info_read(CURLM* multi_handle, int* msgs_in_queue) {
    return WT_DEFERRED_CALL(curl, curl_multi_info_read)(multi_handle, msgs_in_queue);
}

CURLM* curl_multi_init() {
    return WT_DEFERRED_CALL(curl, curl_multi_init)();
}

CURLMcode curl_multi_perform(CURLM* multi_handle, int* running_handles) {
    return WT_DEFERRED_CALL(curl, curl_multi_perform)(multi_handle, running_handles);
}

CURLMcode curl_multi_remove_handle(CURLM* multi_handle, CURL* curl_handle) {
    return WT_DEFERRED_CALL(curl, curl_multi_remove_handle)(multi_handle, curl_handle);
}

CURLMcode curl_multi_timeout(CURLM* multi_handle, long* milliseconds) {
    return WT_DEFERRED_CALL(curl, curl_multi_timeout)(multi_handle, milliseconds);
}

CURLMcode curl_multi_wakeup(CURLM* multi_handle) {
    return WT_DEFERRED_CALL(curl, curl_multi_wakeup)(multi_handle);
}

// Returns the list's head, or null on failure with the old list intact, so overwriting the only
// pointer to it would leak the list.
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    return WT_DEFERRED_CALL(curl, curl_slist_append)(list, data);
}

// Options such as CURLOPT_HTTPHEADER keep only the pointer, so the list must outlive the transfers
// that use it.
void curl_slist_free_all(struct curl_slist* list) {
    WT_DEFERRED_CALL(curl, curl_slist_free_all)(list);
}

