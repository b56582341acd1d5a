#pragma once
#include <QPlainTextEdit>
#include <functional>

class Clock;

// A scrollable plain-text editor bound two ways to a text its owner keeps: the
// user's edits reach `onTextEdited` on the next turn of the event loop; the owner's
// changes come in through setBoundText. Lines wrap at the width, never a horizontal
// scroller; pasted rich text arrives plain. It can take the focus and select its text
// when first shown. The text keeps the palette's colour, and logs give only lengths.
class ContextTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kFocusDelayMs = 300;

    // None: the platform's clock.
    ContextTextEditor(const QString& text, bool isFirstResponder, Clock* clock = nullptr, QWidget* parent = nullptr);

    bool isFirstResponder() const { return isFirstResponder_; }
    // The owner's value changed: the same text changes nothing, not even the selection.
    void setBoundText(const QString& text);

    std::function<void(const QString&)> onTextEdited;

private:
    void applyLook();
    void userEdited();

    bool isFirstResponder_;
    bool updating_ = false;
};
