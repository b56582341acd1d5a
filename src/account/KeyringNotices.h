#pragma once
#include "account/APITokenService.h"

#include <QObject>
#include <QString>
#include <functional>

class AlertPresenter;

// What the user hears from the keyring that keeps the sign-in, whichever route signed in:
// while it asks about a sign-in's token, once that it is asking, then that it kept the
// token, or the "Sign-In Not Saved" alert when it really did not; and when the stored
// token cannot be read because the keyring is locked or does not answer, that it is so,
// with a way to try again. Main thread only.
class KeyringNotices : public QObject {
    Q_OBJECT
public:
    static constexpr double kAskingSeconds = 10.0;
    static constexpr double kKeptSeconds = 5.0;
    static inline const QString kKept = QStringLiteral("Your sign-in is saved in the system keyring");

    struct Dependencies {
        APITokenService* tokens = nullptr;
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        // The sign-in callout ("Sign In Successful!"): only once the keyring kept the token.
        std::function<void(const QString& message, double seconds)> showPopover;
        // A callout that shows its text (the keyring is asking).
        std::function<void(const QString& message, double seconds)> showMessage;
    };
    explicit KeyringNotices(Dependencies dependencies, QObject* parent = nullptr);

    // The alert of a sign-in that lasts only until the program quits; `byPrompt` when the
    // keyring runs and its own prompt was cancelled.
    static void presentNotKept(AlertPresenter* alerts, const QString& why, bool byPrompt = false);
    // The alert's title and text for a stored token the keyring did not let us read (a
    // locked keyring, one that does not answer); none for other states.
    struct Notice {
        QString title;
        QString text;
    };
    static std::optional<Notice> unreadNotice(APITokenService::TokenState state);

private:
    void tokenStateChanged(APITokenService::TokenState state);
    AlertPresenter* alerts() const;

    Dependencies d_;
    bool alertUp_ = false;  // one keyring alert at a time
};
