#pragma once
// Shared start-up of the fuzz targets: one application object for the Qt classes
// that want one, and log lines dropped so the runs measure parsing, not printing.
#include "platform/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace fuzz {
inline void start() {
    static int argc = 1;
    static char name[] = "wispertail-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A property of the parser that does not hold: reported as a crash with the input.
#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                               \
        }                                                                               \
    } while (false)
}  // namespace fuzz

#define FUZZ_INITIALIZE                                         \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {        \
        fuzz::start();                                          \
        return 0;                                               \
    }
