#pragma once
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class Defaults;
class QLabel;

// The sign-in callout's content: the program's logo with "Sign In Successful!",
// and the key that starts a dictation on a badge, with a "Got it!" button.
class ProfessionalPopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 160;

    // Without `defaults` the key is read from the process-wide settings.
    explicit ProfessionalPopoverView(Defaults* defaults = nullptr, QWidget* parent = nullptr);

    std::function<void()> onDismiss;
    // Until the view first shows, the trigger key as this keyboard has it.
    QString hotkeyDisplayName;
    QString hotkeySymbol;

    // Reads the transcription key: on the badge what its cap says ("Ctrl"), under it the
    // key written out ("Right Control"); the badge has no room for more.
    void loadHotkey();
    // The logo image: the first of the candidates under `roots` that loads; none when none does.
    static QPixmap loadAppLogo(const QStringList& roots);
    static QPixmap loadAppLogo();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyHotkey();

    Defaults* defaults_;
    QLabel* badge_ = nullptr;
    QLabel* keyName_ = nullptr;
    bool loaded_ = false;
};
