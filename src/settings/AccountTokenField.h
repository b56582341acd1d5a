#pragma once
#include <QLineEdit>

// The API token's entry line. Masked, nothing can leave it: copy, cut, drag and
// selection put nothing on the clipboard or the primary selection (the password
// echo sees to that). Shown, it is plain monospaced text. Input methods are told
// it is secret in both forms; Return does nothing, and a masked text cannot be
// cut (it would vanish without reaching the clipboard).
class AccountTokenField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr Qt::InputMethodHints kHints =
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    static inline const QString kMaskedPlaceholder = QStringLiteral("Enter your API token");
    // The token's form, shown while the text is visible.
    static inline const QString kShownPlaceholder = QStringLiteral("wt-3f9a1c7e5b2d...");

    explicit AccountTokenField(QWidget* parent = nullptr);
    void setShown(bool shown);
    bool isShown() const { return echoMode() == QLineEdit::Normal; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
