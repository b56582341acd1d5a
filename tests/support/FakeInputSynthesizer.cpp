#include "support/FakeInputSynthesizer.h"

#include <QTextBoundaryFinder>

void FakeInputSynthesizer::postKey(std::uint16_t virtualKey, bool keyDown) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("key %1 %2").arg(virtualKey).arg(keyDown ? QStringLiteral("down") : QStringLiteral("up"));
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
            field += entry.mid(5);
        } else if (entry == QStringLiteral("key %1 down").arg(kDeleteKey) && !field.isEmpty()) {
            // One whole character before the caret goes.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, field);
            finder.toEnd();
            const int previous = finder.toPreviousBoundary();
            field.truncate(previous < 0 ? 0 : previous);
        }
    }
    return field;
}
