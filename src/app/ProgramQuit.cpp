#include "app/ProgramQuit.h"

#include "platform/Log.h"

#include <QCoreApplication>

namespace {
bool g_requested = false;
int g_code = 0;
}  // namespace

void ProgramQuit::request(int code) {
    if (!g_requested) Log::line(QStringLiteral("🔴 Quit requested"));
    g_requested = true;
    g_code = code;
    // Not quit(): it closes every window first (and does nothing outside the main loop).
    QCoreApplication::exit(code);
}

bool ProgramQuit::requested() { return g_requested; }

int ProgramQuit::exitCode() { return g_code; }
