/*
 * Hides links in the process's own argument memory while keeping their full text for the program.
 * take blanks each URL in argv and returns the full and the shown forms at matching indexes;
 * restore walks the toolkit's list with those pairs.
 */
#include "app/LaunchArguments.h"

#include "app/URLCallbackHandler.h"

#include <cstring>

namespace {
// "scheme:…" with a scheme as RFC 3986 writes it.
bool isUrl(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !text.at(0).isLetter()) return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') || c.unicode() > 127) return false;
    }
    return true;
}
}  // namespace

namespace LaunchArguments {
Taken take(int argc, char** argv) {
    Taken taken;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!isUrl(argument)) continue;
        const std::size_t size = std::strlen(argv[i]);
        QByteArray shown = URLCallbackHandler::loggable(argument).toLocal8Bit();
        // The shown form must fit in the old argument's bytes; a longer one becomes empty rather
        // than run into the next argument.
        if (static_cast<std::size_t>(shown.size()) > size) shown.clear();
        std::memset(argv[i], 0, size);
        std::memcpy(argv[i], shown.constData(), static_cast<std::size_t>(shown.size()));
        taken.links << argument;
        taken.shown << QString::fromLocal8Bit(shown);
    }
    return taken;
}

QStringList restore(const QStringList& arguments, const Taken& taken) {
    QStringList out = arguments;
    qsizetype next = 0;
    for (QString& argument : out) {
        if (next >= taken.shown.size()) break;
        // Pairs are used in order, so two links with the same shown form each get their own text
        // back.
        if (argument != taken.shown.at(next)) continue;
        argument = taken.links.at(next++);
    }
    return out;
}
}  // namespace LaunchArguments
