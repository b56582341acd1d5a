/*
 * Describes and compares session and status bar states, and maps hands-free states to processing
 * modes and back. Each state is a kind plus fields that matter only for some kinds, so the
 * comparisons check the kind first and then just the fields that belong to it. Session states
 * compare exactly; status bar states allow a small difference in their running numbers.
 */
#include "model/SessionState.h"

#include <cmath>

QString SessionState::description() const {
    switch (kind_) {
    case Kind::idle:
        return QStringLiteral("Idle");
    case Kind::recording:
        return QStringLiteral("Recording");
    case Kind::processing:
        return QStringLiteral("Processing: ") + task_;
    case Kind::error:
        return QStringLiteral("Error: ") + error_.message;
    }
    return {};
}

bool operator==(const SessionState& a, const SessionState& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
    case SessionState::Kind::idle:
        return true;
    case SessionState::Kind::recording:
        // Two recordings with different ids are different states, though description gives both
        // the same text.
        return a.id_ == b.id_;
    case SessionState::Kind::processing:
        return a.id_ == b.id_ && a.task_ == b.task_;
    case SessionState::Kind::error:
        return a.error_ == b.error_;
    }
    return false;
}

StatusBarState StatusBarState::handsFreeIn(ProcessingMode mode, double timeRemaining) {
    switch (mode) {
    case ProcessingMode::detectIntent: return intentHandsFree(timeRemaining, false);
    case ProcessingMode::translation: return handsFree(timeRemaining, true);
    // Action and screenIntelligence have no hands-free state of their own and become the plain
    // one, so handsFreeMode gives transcribeOnly back for them.
    default: return handsFree(timeRemaining, false);
    }
}

std::optional<ProcessingMode> StatusBarState::handsFreeMode() const {
    switch (kind_) {
    case Kind::intentHandsFree: return ProcessingMode::detectIntent;
    // The translation flag is what tells these two modes apart; both share the handsFree kind.
    case Kind::handsFree: return isTranslation_ ? ProcessingMode::translation : ProcessingMode::transcribeOnly;
    default: return std::nullopt;
    }
}

QString StatusBarState::caseName() const {
    switch (kind_) {
    case Kind::waitingForLongPress:
        return QStringLiteral("waitingForLongPress");
    case Kind::handsFree:
        return QStringLiteral("handsFree");
    case Kind::intentHandsFree:
        return QStringLiteral("intentHandsFree");
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::transcribing:
        return QStringLiteral("transcribing");
    case Kind::offline:
        return QStringLiteral("offline");
    case Kind::offlineRecording:
        return QStringLiteral("offlineRecording");
    }
    return {};
}

bool operator==(const StatusBarState& a, const StatusBarState& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
    case StatusBarState::Kind::waitingForLongPress:
        // Progress closer than 0.01 counts as the same state: 0.500 equals 0.505 but not 0.520.
        return std::abs(a.progress_ - b.progress_) < 0.01;
    case StatusBarState::Kind::handsFree:
    case StatusBarState::Kind::intentHandsFree:
        // Less than a second apart is equal, so this relation does not carry over a chain: 10.0
        // equals 10.6 and 10.6 equals 11.2, but 10.0 does not equal 11.2. Code that compares each
        // value only with the one just before it can miss a slow countdown.
        return std::abs(a.timeRemaining_ - b.timeRemaining_) < 1.0 && a.isTranslation_ == b.isTranslation_;
    default:
        // For the remaining kinds the kind alone decides; a new kind with data needs its own case,
        // or its changes will compare as equal.
        return true;
    }
}
