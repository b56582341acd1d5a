#pragma once
#include <QString>
#include <QStringList>

// Terminal emulators by their WM_CLASS class. They paste with Control+Shift+V,
// and Control+C there interrupts the running program, so no copy is ever sent.
class TerminalApplications {
public:
    // Case-insensitive; an empty class is no terminal.
    static bool isTerminal(const QString& windowClass);
    static const QStringList& windowClasses();
};
