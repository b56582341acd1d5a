/*
 * Answers accessibility and primary-selection calls from values a test sets beforehand. Each
 * object guards its script and its records with its own mutex, so setters and queries may come
 * from different threads. Accessibility requests are logged before availability is checked, so
 * refused attempts show up too.
 */
#include "support/FakeAccessibility.h"

bool FakeAccessibility::isAvailable() {
    std::lock_guard lock(mutex_);
    return available_;
}

std::optional<Accessibility::FocusedText> FakeAccessibility::focusedSelectedText() {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("focusedSelectedText");
    if (!available_) return std::nullopt;
    return focused_;
}

// Changes no text: the request is logged, and success needs both availability and the scripted
// result.
bool FakeAccessibility::replaceFocusedSelectedText(const QString& text) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("replace ") + text;
    return available_ && replaceSucceeds_;
}

bool FakeAccessibility::pressMenuItem(qint64 processIdentifier, const QString& menu, const QString& item) {
    // The action is copied under the lock and run after it is released, so it may call back into
    // this object, for instance setFocused, without deadlocking on the non-recursive mutex. With
    // no action set, the press fails.
    std::function<bool(qint64, const QString&, const QString&)> action;
    {
        std::lock_guard lock(mutex_);
        log_ << QStringLiteral("menu %1 %2/%3").arg(processIdentifier).arg(menu, item);
        if (!available_) return false;
        action = menuAction_;
    }
    return action ? action(processIdentifier, menu, item) : false;
}

void FakeAccessibility::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeAccessibility::setFocused(std::optional<FocusedText> focused) {
    std::lock_guard lock(mutex_);
    focused_ = std::move(focused);
}

void FakeAccessibility::setReplaceSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    replaceSucceeds_ = succeeds;
}

void FakeAccessibility::setMenuAction(std::function<bool(qint64, const QString&, const QString&)> action) {
    std::lock_guard lock(mutex_);
    menuAction_ = std::move(action);
}

QStringList FakeAccessibility::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::optional<PrimarySelection::Selection> FakePrimarySelection::read() {
    std::lock_guard lock(mutex_);
    // Counts reads that find no selection as well.
    ++reads_;
    return selection_;
}

void FakePrimarySelection::set(std::optional<Selection> selection) {
    std::lock_guard lock(mutex_);
    selection_ = std::move(selection);
}

int FakePrimarySelection::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}
