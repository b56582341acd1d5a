// The sign-in link's reading, apart from the handler so it builds on its own.
#include "app/URLCallbackHandler.h"

#include <QUrl>

namespace {
// The scheme and host exactly as written: QUrl would lower-case both, and the
// comparison is case-sensitive.
struct RawParts {
    QString scheme;
    QString host;
    QString query;
    bool hasQuery = false;
};

RawParts rawParts(const QString& url) {
    RawParts parts;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return parts;
    parts.scheme = url.left(colon);
    QString rest = url.mid(colon + 1);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.hasQuery = true;
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        QString authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(QLatin1Char('/'));
        if (slash >= 0) authority.truncate(slash);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) authority = authority.mid(at + 1);
        const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
        if (port >= 0) authority.truncate(port);
        parts.host = authority;
    }
    return parts;
}
}  // namespace

QString URLCallbackHandler::loggable(const QString& url) {
    const QUrl parsed(url);
    if (parsed.isValid())
        return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    // Unparsable: cut at the first query or fragment mark, so nothing after it is shown.
    qsizetype cut = url.size();
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(mark);
        if (at >= 0 && at < cut) cut = at;
    }
    return url.left(cut);
}

std::optional<QString> URLCallbackHandler::extractToken(const QString& url, bool* stop) {
    *stop = false;
    const RawParts parts = rawParts(url);
    if (parts.scheme != kScheme || parts.host != kHost) {
        *stop = true;
        return std::nullopt;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !parts.hasQuery || parts.query.isEmpty()) return std::nullopt;
    for (const QString& item : parts.query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (name != QLatin1String("token")) continue;
        // Only the first item named "token" counts; without "=" it has no value.
        if (equals < 0) return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}
