/*
 * Answers whether a window class names a known terminal emulator, by looking up the whole name in
 * a lower-cased set built once from a fixed list.
 */
#include "delivery/TerminalApplications.h"

#include <QSet>

namespace {
QSet<QString> lowered(const QStringList& names) {
    QSet<QString> set;
    for (const QString& n : names) set.insert(n.toLower());
    return set;
}
}  // namespace

const QStringList& TerminalApplications::windowClasses() {
    static const QStringList classes{
        QStringLiteral("XTerm"),          QStringLiteral("UXTerm"),
        QStringLiteral("URxvt"),          QStringLiteral("Gnome-terminal"),
        QStringLiteral("gnome-terminal-server"), QStringLiteral("Konsole"),
        QStringLiteral("Xfce4-terminal"), QStringLiteral("Terminator"),
        QStringLiteral("Tilix"),          QStringLiteral("kitty"),
        QStringLiteral("Alacritty"),      QStringLiteral("st-256color"),
        QStringLiteral("Lxterminal"),     QStringLiteral("Mate-terminal"),
        QStringLiteral("qterminal"),      QStringLiteral("Sakura"),
        QStringLiteral("Guake"),          QStringLiteral("Tilda"),
        QStringLiteral("Terminology"),    QStringLiteral("Wezterm"),
        QStringLiteral("foot"),           QStringLiteral("Eterm"),
        QStringLiteral("Termite"),        QStringLiteral("Kgx"),
    };
    return classes;
}

bool TerminalApplications::isTerminal(const QString& windowClass) {
    // Built on the first call and kept, so an entry added to windowClasses() is recognised without
    // a change here. Both sides are lower-cased and the whole name has to match: "xterm" finds
    // "XTerm", while "xterm-256color" finds nothing.
    static const QSet<QString> known = lowered(windowClasses());
    return !windowClass.isEmpty() && known.contains(windowClass.toLower());
}
