#include "recording/SystemSound.h"

#include <QFileInfo>
#include <QStringList>

QString SystemSound::displayName() const {
    const QString base = QFileInfo(path).completeBaseName();
    if (base.toLower().contains(QStringLiteral("td_default"))) return QStringLiteral("Default");
    QString text = base;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Each word: first character upper case, the rest lower case.
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace()) {
            result += c;
            wordStart = true;
        } else if (wordStart) {
            result += c.toUpper();
            wordStart = false;
        } else {
            result += c.toLower();
        }
    }
    return result;
}
