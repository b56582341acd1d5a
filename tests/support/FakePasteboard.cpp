/*
 * Holds the clipboard as one snapshot of bytes by type. Each successful write replaces it whole,
 * raises the change count and restarts the request count. The last writer is the owner, and
 * readAsTarget() counts a request only while that is the program.
 */
#include "support/FakePasteboard.h"

std::optional<QByteArray> FakePasteboard::data(const QString& type) {
    const auto found = contents_.constFind(type);
    // A type that is present with no bytes yields an empty array, not nullopt.
    if (found == contents_.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QString> FakePasteboard::string() {
    const std::optional<QByteArray> bytes = data(kPlainText);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void FakePasteboard::clearContents() {
    log << QStringLiteral("clear");
    contents_.clear();
    ownedByProgram_ = true;
    requests_ = 0;
    ++changeCount_;
}

bool FakePasteboard::setString(const QString& text) {
    log << QStringLiteral("setString ") + text;
    // A refused write is logged but leaves contents, owner and change count as they were.
    if (refuseStrings) return false;
    contents_ = Snapshot{{kPlainText, text.toUtf8()}};
    ownedByProgram_ = true;
    requests_ = 0;
    ++changeCount_;
    return true;
}

void FakePasteboard::setContents(const Snapshot& contents) {
    log << QStringLiteral("setContents ") + QStringList(contents.keys()).join(QLatin1Char(','));
    contents_ = contents;
    ownedByProgram_ = true;
    requests_ = 0;
    ++changeCount_;
}

void FakePasteboard::ownByOtherApplication(const Snapshot& contents) {
    contents_ = contents;
    ownedByProgram_ = false;
    requests_ = 0;
    ++changeCount_;
}

std::optional<QString> FakePasteboard::readAsTarget() {
    // Counted even when there is no plain text to return.
    if (ownedByProgram_) ++requests_;
    return string();
}
