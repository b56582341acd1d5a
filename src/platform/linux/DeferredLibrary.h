#pragma once

#include <initializer_list>
#include <mutex>
#include <string>

// A library opened on its first call rather than by the loader at start. The media
// coders, the speech and text recognisers and the HTTP library pull in some 110
// libraries between them; linked directly they made up most of the time from start
// to the tray icon, which needs none of them. SQLite alone still cost a few
// milliseconds of that (its stores open on their own queues, after the icon).
class DeferredLibrary {
public:
    explicit DeferredLibrary(const char* soname) : soname_(soname) {}
    DeferredLibrary(const DeferredLibrary&) = delete;
    DeferredLibrary& operator=(const DeferredLibrary&) = delete;

    // The library's own function. A library or function that cannot be found ends
    // the process with a line naming it, as the loader did for a missing library.
    void* require(const char* name);
    // nullptr when the library or the name is missing (searched in the library and
    // what it loaded).
    void* find(const char* name);
    // Opens the libraries on a thread of their own, so that the first call that
    // needs one (the first dictation's encoder, on the main thread) finds it loaded.
    static void openInBackground(std::initializer_list<DeferredLibrary*> libraries);

private:
    void* handle();

    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

namespace deferred_libraries {
DeferredLibrary& avutil();
DeferredLibrary& avcodec();
DeferredLibrary& avformat();
DeferredLibrary& swresample();
DeferredLibrary& curl();
DeferredLibrary& pocketsphinx();
DeferredLibrary& sphinxbase();
DeferredLibrary& tesseract();
DeferredLibrary& sqlite();
// What a dictation needs: the AAC encoder and muxer, the resampler, the recogniser.
void openDictationLibrariesInBackground();
// The secret service's library, which the keyring loads on the main thread at its first
// job: loaded ahead on a thread of its own, under the name and version the keyring asks
// for, so the keyring finds it loaded and calls no loader (which another thread's load
// of the HTTP library can hold for tens of milliseconds at start).
void openKeyringLibraryInBackground();
}  // namespace deferred_libraries

// The real function behind one of our forwarders, looked up once.
#define WT_DEFERRED_CALL(library, name)                                                                   \
    ([]() {                                                                                               \
        static const auto real = reinterpret_cast<decltype(&name)>(deferred_libraries::library().require(#name)); \
        return real;                                                                                      \
    }())
