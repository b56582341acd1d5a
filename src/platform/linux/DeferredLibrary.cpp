#include "platform/linux/DeferredLibrary.h"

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

bool DeferredLibrary::isOpen() const {
    // Only asks the loader; a library another part of the process loaded counts too.
    void* loaded = ::dlopen(soname_, RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (loaded) ::dlclose(loaded);
    return loaded != nullptr;
}

void DeferredLibrary::openInBackground(std::initializer_list<DeferredLibrary*> libraries) {
    std::thread([list = std::vector<DeferredLibrary*>(libraries)] {
        for (DeferredLibrary* library : list) library->handle();
    }).detach();  // the libraries live as long as the process; nothing to wait for
}

namespace deferred_libraries {
// The names come from the build, read from the libraries it was built against.
DeferredLibrary& avutil() {
    static DeferredLibrary library(WT_SONAME_AVUTIL);
    return library;
}
DeferredLibrary& avcodec() {
    static DeferredLibrary library(WT_SONAME_AVCODEC);
    return library;
}
DeferredLibrary& avformat() {
    static DeferredLibrary library(WT_SONAME_AVFORMAT);
    return library;
}
DeferredLibrary& swresample() {
    static DeferredLibrary library(WT_SONAME_SWRESAMPLE);
    return library;
}
DeferredLibrary& curl() {
    static DeferredLibrary library(WT_SONAME_CURL);
    return library;
}
DeferredLibrary& pocketsphinx() {
    static DeferredLibrary library(WT_SONAME_POCKETSPHINX);
    return library;
}
DeferredLibrary& sphinxbase() {
    static DeferredLibrary library(WT_SONAME_SPHINXBASE);
    return library;
}
DeferredLibrary& tesseract() {
    static DeferredLibrary library(WT_SONAME_TESSERACT);
    return library;
}

void openDictationLibrariesInBackground() {
    DeferredLibrary::openInBackground({&avutil(), &avcodec(), &avformat(), &swresample(), &sphinxbase(), &pocketsphinx()});
}
}  // namespace deferred_libraries
