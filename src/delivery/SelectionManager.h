#pragma once
#include "platform/Workspace.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class InputSynthesizer;

// Reads the selected text of the application in front and types into it.
class SelectionManager : public QObject {
    Q_OBJECT
public:
    using Capture = std::function<void(const std::optional<RunningApplication>& app,
                                       std::function<void(std::optional<QString>)> done)>;
    // Pause between synthetic key strokes and between typed chunks.
    static constexpr int kKeyPauseMs = 5;
    static constexpr int kChunkCharacters = 20;

    SelectionManager(InputSynthesizer* input, QObject* parent = nullptr);
    static SelectionManager& shared();

    // Main thread; `done` runs on the main thread, once, with the selected text or none.
    void captureSelectedTextAsync(const std::optional<RunningApplication>& app,
                                  std::function<void(std::optional<QString>)> done);
    // How the selection is read; until one is installed nothing counts as selected.
    void setCapture(Capture capture) { capture_ = std::move(capture); }

    // Any thread; both block for their short pauses. Count of at least 1; text not empty.
    void deletePreviousCharacters(int count);
    void typeString(const QString& text);

private:
    InputSynthesizer* input_;
    Capture capture_;
};
