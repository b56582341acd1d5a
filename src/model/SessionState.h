#pragma once
#include "model/ProcessingMode.h"

#include <QString>
#include <QUuid>
#include <optional>

// What the dictation session is doing; published by SessionStateManager.
class SessionState {
public:
    enum class Kind { idle, recording, processing, error };

    struct ErrorState {
        QUuid id;
        QString message;
        qint64 code = 0;
        // Errors are the same error when their ids are.
        friend bool operator==(const ErrorState& a, const ErrorState& b) { return a.id == b.id; }
    };

    static SessionState idle() { return SessionState(Kind::idle); }
    static SessionState recording(QUuid id) {
        SessionState s(Kind::recording);
        s.id_ = id;
        return s;
    }
    static SessionState processing(QUuid id, QString task) {
        SessionState s(Kind::processing);
        s.id_ = id;
        s.task_ = std::move(task);
        return s;
    }
    static SessionState error(ErrorState error) {
        SessionState s(Kind::error);
        s.error_ = std::move(error);
        return s;
    }

    SessionState() : kind_(Kind::idle) {}
    Kind kind() const { return kind_; }
    QUuid id() const { return kind_ == Kind::error ? error_.id : id_; }
    const QString& task() const { return task_; }
    const ErrorState& errorState() const { return error_; }

    QString description() const;
    friend bool operator==(const SessionState& a, const SessionState& b);
    friend bool operator!=(const SessionState& a, const SessionState& b) { return !(a == b); }

private:
    explicit SessionState(Kind kind) : kind_(kind) {}
    Kind kind_;
    QUuid id_;
    QString task_;
    ErrorState error_;
};

// What the status item shows. Equality tolerates small payload differences so
// that tiny progress steps do not count as a new state.
class StatusBarState {
public:
    enum class Kind { waitingForLongPress, handsFree, intentHandsFree, idle, recording, transcribing, offline, offlineRecording };

    static StatusBarState waitingForLongPress(double progress) {
        StatusBarState s(Kind::waitingForLongPress);
        s.progress_ = progress;
        return s;
    }
    static StatusBarState handsFree(double timeRemaining, bool isTranslation) {
        StatusBarState s(Kind::handsFree);
        s.timeRemaining_ = timeRemaining;
        s.isTranslation_ = isTranslation;
        return s;
    }
    static StatusBarState intentHandsFree(double timeRemaining, bool isTranslation) {
        StatusBarState s(Kind::intentHandsFree);
        s.timeRemaining_ = timeRemaining;
        s.isTranslation_ = isTranslation;
        return s;
    }
    // The hands-free state of a recording in `mode`: intent has its own form, translation
    // the flag; every other mode counts down as transcription.
    static StatusBarState handsFreeIn(ProcessingMode mode, double timeRemaining);
    static StatusBarState idle() { return StatusBarState(Kind::idle); }
    static StatusBarState recording() { return StatusBarState(Kind::recording); }
    static StatusBarState transcribing() { return StatusBarState(Kind::transcribing); }
    static StatusBarState offline() { return StatusBarState(Kind::offline); }
    static StatusBarState offlineRecording() { return StatusBarState(Kind::offlineRecording); }

    StatusBarState() : kind_(Kind::idle) {}
    Kind kind() const { return kind_; }
    double progress() const { return progress_; }
    double timeRemaining() const { return timeRemaining_; }
    bool isTranslation() const { return isTranslation_; }
    // The mode a hands-free state counts down for, so its texts can name that mode's key;
    // none for the other states.
    std::optional<ProcessingMode> handsFreeMode() const;
    QString caseName() const;

    friend bool operator==(const StatusBarState& a, const StatusBarState& b);
    friend bool operator!=(const StatusBarState& a, const StatusBarState& b) { return !(a == b); }

private:
    explicit StatusBarState(Kind kind) : kind_(kind) {}
    Kind kind_;
    double progress_ = 0;
    double timeRemaining_ = 0;
    bool isTranslation_ = false;
};
