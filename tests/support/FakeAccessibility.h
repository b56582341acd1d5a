#pragma once
#include "platform/Accessibility.h"
#include "platform/PrimarySelection.h"

#include <QStringList>
#include <functional>
#include <mutex>

// Scripted accessibility answers. Thread-safe: captures run on workers.
class FakeAccessibility final : public Accessibility {
public:
    bool isAvailable() override;
    std::optional<FocusedText> focusedSelectedText() override;
    bool replaceFocusedSelectedText(const QString& text) override;
    bool pressMenuItem(qint64 processIdentifier, const QString& menu, const QString& item) override;

    void setAvailable(bool available);
    void setFocused(std::optional<FocusedText> focused);
    void setReplaceSucceeds(bool succeeds);
    // Runs when a menu item is pressed (for example: the application copies); the
    // answer is whether the application has that item.
    void setMenuAction(std::function<bool(qint64 pid, const QString& menu, const QString& item)> action);
    QStringList log() const;  // "focusedSelectedText", "replace <text>", "menu <pid> <menu>/<item>"

private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::optional<FocusedText> focused_;
    bool replaceSucceeds_ = false;
    std::function<bool(qint64, const QString&, const QString&)> menuAction_;
    QStringList log_;
};

// Scripted PRIMARY selection. Thread-safe.
class FakePrimarySelection final : public PrimarySelection {
public:
    std::optional<Selection> read() override;
    void set(std::optional<Selection> selection);
    int reads() const;

private:
    mutable std::mutex mutex_;
    std::optional<Selection> selection_;
    int reads_ = 0;
};
