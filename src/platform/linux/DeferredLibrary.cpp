#include "platform/linux/DeferredLibrary.h"

#include <QLibrary>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <vector>

void* DeferredLibrary::handle() {
    std::call_once(once_, [this] {
        // Local: its names must not take the place of ours for libraries loaded later.
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            error_ = why ? why : "unknown error";
        }
    });
    return handle_;
}

void* DeferredLibrary::find(const char* name) {
    void* library = handle();
    return library ? ::dlsym(library, name) : nullptr;
}

void* DeferredLibrary::require(const char* name) {
    void* library = handle();
    if (!library) {
        std::fprintf(stderr, "Wispertail cannot load %s: %s\n", soname_, error_.c_str());
        std::fflush(stderr);
        std::abort();
    }
    void* function = ::dlsym(library, name);
    if (!function) {
        std::fprintf(stderr, "Wispertail cannot find %s in %s\n", name, soname_);
        std::fflush(stderr);
        std::abort();
    }
    return function;
}

void DeferredLibrary::openInBackground(std::initializer_list<DeferredLibrary*> libraries) {
    std::thread([list = std::vector<DeferredLibrary*>(libraries)] {
        for (DeferredLibrary* library : list) library->handle();
    }).detach();  // the libraries live as long as the process; nothing to wait for
}

namespace deferred_libraries {
// The names come from the build, read from the libraries it was built against.
#define WT_DEFERRED_LIBRARY(name, soname)      \
    DeferredLibrary& name() {                  \
        static DeferredLibrary library(soname); \
        return library;                        \
    }
WT_DEFERRED_LIBRARY(avutil, WT_SONAME_AVUTIL)
WT_DEFERRED_LIBRARY(avcodec, WT_SONAME_AVCODEC)
WT_DEFERRED_LIBRARY(avformat, WT_SONAME_AVFORMAT)
WT_DEFERRED_LIBRARY(swresample, WT_SONAME_SWRESAMPLE)
WT_DEFERRED_LIBRARY(curl, WT_SONAME_CURL)
WT_DEFERRED_LIBRARY(pocketsphinx, WT_SONAME_POCKETSPHINX)
WT_DEFERRED_LIBRARY(sphinxbase, WT_SONAME_SPHINXBASE)
WT_DEFERRED_LIBRARY(tesseract, WT_SONAME_TESSERACT)
WT_DEFERRED_LIBRARY(sqlite, WT_SONAME_SQLITE)
#undef WT_DEFERRED_LIBRARY

void openDictationLibrariesInBackground() {
    DeferredLibrary::openInBackground({&avutil(), &avcodec(), &avformat(), &swresample(), &sphinxbase(), &pocketsphinx()});
}

void openKeyringLibraryInBackground() {
    std::thread([] {
        // Kept loaded for the process: the keyring's own handle shares this one.
        static QLibrary secretService(QStringLiteral("secret-1"), 0);
        secretService.load();
    }).detach();
}
}  // namespace deferred_libraries
