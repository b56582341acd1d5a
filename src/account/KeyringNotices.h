#pragma once
#include <QObject>
#include <QString>
#include <functional>

class AlertPresenter;
class APITokenService;

// What the user hears while the keyring asks about a sign-in's token, whichever
// route signed in: once that it is asking, then that it kept the token, or the
// "Sign-In Not Saved" alert when it really did not. Main thread only.
class KeyringNotices : public QObject {
    Q_OBJECT
public:
    static constexpr double kAskingSeconds = 10.0;
    static constexpr double kKeptSeconds = 5.0;
    static inline const QString kAsking = QStringLiteral(
        "Signed in. The system keyring is asking for its password to keep your sign-in - please answer its window.");
    static inline const QString kKept = QStringLiteral("Your sign-in is saved in the system keyring");

    struct Dependencies {
        APITokenService* tokens = nullptr;
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        std::function<void(const QString& message, double seconds)> showPopover;
    };
    explicit KeyringNotices(Dependencies dependencies, QObject* parent = nullptr);

    // The alert of a sign-in that lasts only until the program quits.
    static void presentNotKept(AlertPresenter* alerts, const QString& why);

private:
    Dependencies d_;
};
