#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLineEdit;
class QWidget;

// The correction panel: a small floating window that shows the text to correct
// (the selection the user had when the correction shortcut fired) with a field
// for the correct text. One panel, created by the status item on first use and
// kept. Main thread only.
class CorrectionWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 180;

    explicit CorrectionWindow(QObject* parent = nullptr);
    ~CorrectionWindow() override;

    // Fills the panel for `text` (possibly empty), centres it on the screen under
    // the mouse pointer (the primary screen when none holds it), raises and
    // activates it. Called again while open it replaces the content.
    void show(const QString& text);
    void close();
    bool isVisible() const;
    QWidget* window() const { return window_.get(); }
    QString wrongText() const;
    QString correctText() const;

private:
    std::unique_ptr<QWidget> window_;
    QLineEdit* wrongField_ = nullptr;
    QLineEdit* correctField_ = nullptr;
};
