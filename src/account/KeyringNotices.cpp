#include "account/KeyringNotices.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "platform/Log.h"

KeyringNotices::KeyringNotices(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    if (!d_.tokens) return;
    connect(d_.tokens, &APITokenService::keyringAsking, this, [this] {
        Log::line(QStringLiteral("🔐 Sign-in: waiting for the keyring to keep the token"));
        if (d_.showPopover) d_.showPopover(kAsking, kAskingSeconds);
    });
    connect(d_.tokens, &APITokenService::keyringAnswered, this, [this](const std::optional<QString>& notKept) {
        if (notKept) {
            Log::line(QStringLiteral("⚠️ Sign-in: the keyring did not keep the token - signed in until Wispertail "
                                     "quits"));
            presentNotKept(d_.alerts ? d_.alerts : AlertPresenter::shared(), *notKept);
            return;
        }
        Log::line(QStringLiteral("🔐 Sign-in: the keyring kept the token"));
        if (d_.showPopover) d_.showPopover(kKept, kKeptSeconds);
    });
}

void KeyringNotices::presentNotKept(AlertPresenter* alerts, const QString& why) {
    if (!alerts) return;
    AlertRequest alert;
    alert.title = QStringLiteral("Sign-In Not Saved");
    alert.text = QStringLiteral("You are signed in, but the system keyring did not keep your sign-in, so Wispertail "
                                "will be signed out when it quits.\n\n") +
                 why +
                 QStringLiteral("\n\nStart a keyring (Secret Service, such as GNOME Keyring or KWallet) and "
                                "unlock it, then sign in again.");
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alerts->present(alert, [](int) {});
}
