/*
 * Turns an action's stored execution type and script into the words shown on screen. Types are
 * compared exactly and with case, so an unrecognised spelling falls through to the generic result.
 * The detail line depends on the address reading, which only searches the script's text with
 * patterns.
 */
#include "actions/ActionTypeText.h"

#include <QRegularExpression>

namespace {
const QString kWebAddress = QStringLiteral("nsworkspace");
}  // namespace

QString ActionTypeText::badge(const QString& executionType) {
    if (executionType == kWebAddress) return QStringLiteral("OPEN");
    return executionType.toUpper();
}

QString ActionTypeText::name(const QString& executionType) {
    if (executionType == kWebAddress) return QStringLiteral("Web Address");
    if (executionType == QLatin1String("shell")) return QStringLiteral("Shell Script");
    if (executionType == QLatin1String("applescript")) return QStringLiteral("AppleScript");
    return executionType;
}

std::optional<QString> ActionTypeText::openedAddress(const QString& script) {
    // The same two forms the execution reads.
    static const QRegularExpression literal(QStringLiteral("NSWorkspace\\.shared\\.open\\(URL\\(string: \\\"(.+?)\\\"\\)!\\)"));
    static const QRegularExpression base(QStringLiteral("let fullUrl = \\\"(.+?)\\\" \\+ encodedQuery"));
    static const QRegularExpression query(QStringLiteral("let encodedQuery = \\\"(.+?)\\\"\\.addingPercentEncoding"));
    // The literal form wins when a script holds both.
    if (const QRegularExpressionMatch m = literal.match(script); m.hasMatch()) return m.captured(1);
    const QRegularExpressionMatch b = base.match(script);
    const QRegularExpressionMatch q = query.match(script);
    // The two halves may stand anywhere in the script, but both must be found. The query is joined
    // as written, not percent-encoded: base "x?q=" and query "red shoes" read as "x?q=red shoes".
    if (b.hasMatch() && q.hasMatch()) return b.captured(1) + q.captured(1);
    return std::nullopt;
}

QString ActionTypeText::detailLine(const QString& executionType, const QString& script) {
    if (executionType == kWebAddress)
        if (const std::optional<QString> address = openedAddress(script)) return QStringLiteral("Opens ") + *address;
    return script;
}
