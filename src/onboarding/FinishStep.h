#pragma once
#include <QWidget>

class Clock;
class ConfettiView;
class OnboardingVideoService;
class QLabel;
class QPushButton;

// The closing screen: the logo, the final slide's title, a greeting with the
// user's name, and the button that closes the wizard, over confetti that runs
// afresh each time the screen is shown.
class FinishStep : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingVideoService* content = nullptr;  // none: the process-wide ones
        Clock* clock = nullptr;
    };
    explicit FinishStep(Dependencies dependencies, QWidget* parent = nullptr);

    void setUserName(const QString& name);
    QString title() const;
    // Empty when there is no name.
    QString greeting() const;
    // The welcome message, ", ", the name and "!".
    static QString greeting(QString message, const QString& name);
    QString buttonTitle() const;
    ConfettiView* confetti() const { return confetti_; }

signals:
    void finishRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    OnboardingVideoService& content() const;

    Dependencies d_;
    QString userName_;
    ConfettiView* confetti_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* greeting_ = nullptr;
    QPushButton* finish_ = nullptr;
};
