/*
 * Logs keys and text in one ordered list, which fieldText() replays to work out what a field would
 * hold. Modifiers are tracked beside it in two lists, posted and held by the test, and
 * modifiersDown() merges them.
 */
#include "support/FakeInputSynthesizer.h"

#include <QTextBoundaryFinder>

void FakeInputSynthesizer::postKey(std::uint16_t virtualKey, bool keyDown) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("key %1 %2").arg(virtualKey).arg(keyDown ? QStringLiteral("down") : QStringLiteral("up"));
    if (virtualKey >= 54 && virtualKey <= 63) {
        // Removing first keeps the key in the list at most once, even when it goes down twice.
        posted_.removeAll(virtualKey);
        held_.removeAll(virtualKey);  // a synthetic release lets go of a held key too
        if (keyDown) posted_ << virtualKey;
    }
}

void FakeInputSynthesizer::typeText(const QString& text) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("type ") + text;
}

QStringList FakeInputSynthesizer::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeInputSynthesizer::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

QString FakeInputSynthesizer::fieldText(const QString& initial) const {
    std::lock_guard lock(mutex_);
    QString field = initial;
    for (const QString& entry : log_) {
        if (entry.startsWith(QLatin1String("type "))) {
            // Skips the five characters of "type ". Typed text keeps that prefix in the log, so it
            // is not mistaken for a key entry.
            field += entry.mid(5);
        } else if (entry == QStringLiteral("key %1 down").arg(kDeleteKey) && !field.isEmpty()) {
            // One whole character before the caret goes.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, field);
            // An "e" followed by a combining accent is two units but one grapheme, so a single
            // delete truncates to 0, not 1.
            finder.toEnd();
            const int previous = finder.toPreviousBoundary();
            field.truncate(previous < 0 ? 0 : previous);
        }
    }
    return field;
}

QList<std::uint16_t> FakeInputSynthesizer::modifiersDown() {
    std::lock_guard lock(mutex_);
    QList<std::uint16_t> down = held_;
    for (std::uint16_t key : posted_)
        if (!down.contains(key)) down << key;
    return down;
}

void FakeInputSynthesizer::holdModifier(std::uint16_t key, bool held) {
    std::lock_guard lock(mutex_);
    held_.removeAll(key);
    if (held) held_ << key;
}
