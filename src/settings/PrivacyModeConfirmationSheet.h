#pragma once
#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

// One line of the confirmation sheet's list: a grey symbol and a text.
class PrivacyFeatureItem : public QWidget {
    Q_OBJECT
public:
    PrivacyFeatureItem(const QString& icon, const QString& text, QWidget* parent = nullptr);
};

// Asks before privacy mode changes. A window-modal sheet over the settings window,
// opened with open(): Escape, the window manager's close and closing the window
// under it are Cancel; Return is the confirm button.
class PrivacyModeConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    PrivacyModeConfirmationSheet(bool isEnabling, std::function<void()> onConfirm, std::function<void()> onCancel,
                                 QWidget* parent = nullptr);

    bool isEnabling() const { return isEnabling_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;
    void reject() override;

private:
    bool isEnabling_;
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool answered_ = false;
};
