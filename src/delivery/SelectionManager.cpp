#include "delivery/SelectionManager.h"

#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <thread>

SelectionManager::SelectionManager(InputSynthesizer* input, QObject* parent) : QObject(parent), input_(input) {}

SelectionManager& SelectionManager::shared() {
    static SelectionManager* instance = new SelectionManager(Platform::shared().inputSynthesizer);
    return *instance;
}

void SelectionManager::captureSelectedTextAsync(const std::optional<RunningApplication>& app,
                                                std::function<void(std::optional<QString>)> done) {
    if (!capture_) {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QPointer<SelectionManager> self(this);
    capture_(app, [self, done](std::optional<QString> text) {
        if (!self) return;
        // Always answer on a later turn of the loop, as an asynchronous capture would.
        QMetaObject::invokeMethod(self, [done, text] { done(text); }, Qt::QueuedConnection);
    });
}

void SelectionManager::deletePreviousCharacters(int count) {
    if (count < 1) return;
    if (!input_) {
        Log::line(QStringLiteral("⚠️ SelectionManager: synthetic input is not available"));
        return;
    }
    for (int i = 0; i < count; ++i) {
        input_->postKey(InputSynthesizer::kDeleteKey, true);
        input_->postKey(InputSynthesizer::kDeleteKey, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPauseMs));
    }
}

void SelectionManager::typeString(const QString& text) {
    if (text.isEmpty()) return;
    if (!input_) {
        Log::line(QStringLiteral("⚠️ SelectionManager: synthetic input is not available"));
        return;
    }
    // Chunks end on character boundaries so no emoji or accent is split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0, characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters < kChunkCharacters && finder.position() < text.size()) continue;
        input_->typeText(text.mid(start, finder.position() - start));
        start = finder.position();
        characters = 0;
        if (start < text.size()) std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPauseMs));
    }
}
