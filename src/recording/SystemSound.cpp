/*
 * Derives a readable title from a sound's file name and reads numbers back from stored variants,
 * rejecting whatever does not fit exactly instead of rounding or wrapping it.
 */
#include "recording/SystemSound.h"

#include "platform/CheckedNumber.h"

#include <QFileInfo>
#include <QStringList>
#include <limits>

QString SystemSound::displayName() const {
    const QString base = QFileInfo(path).completeBaseName();
    // The marker may stand anywhere in the name and in any case, so several files can share the
    // title "Default".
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

std::optional<qint64> SystemSound::storedWholeNumber(const QVariant& value) {
    // Switches on the stored type rather than on convertibility: a string such as "12" or a
    // boolean gives no number, although QVariant could convert it.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Values above the signed maximum would turn negative in the conversion below.
        if (value.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return CheckedNumber::exactInteger<qint64>(value.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<quint32> SystemSound::storedID(const QVariant& value) {
    const std::optional<qint64> number = storedWholeNumber(value);
    if (!number) return std::nullopt;
    // Exact: every value below 2^32 is a double, and the bound is compared exactly.
    return CheckedNumber::exactInteger<quint32>(static_cast<double>(*number));
}
