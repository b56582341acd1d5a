/*
 * Turns the token service's keyring signals into callouts and alerts for the user. One path
 * follows a sign-in's token being stored: a message while the keyring asks, then a callout or the
 * not-saved alert. The other follows the state of the stored token and offers a retry when it
 * cannot be read. Only that second path is held to one alert at a time, through a flag set before
 * presenting and cleared by the answer.
 */
#include "account/KeyringNotices.h"

#include "account/AlertPresenter.h"
#include "app/LocalizationService.h"
#include "platform/Log.h"

#include <QPointer>

namespace {
QString localized(const char* key) { return LocalizationService::shared().localizedString(QString::fromLatin1(key)); }
}  // namespace

KeyringNotices::KeyringNotices(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // Without a token service nothing is connected, so the handlers below can use the pointer
    // unchecked.
    if (!d_.tokens) return;
    connect(d_.tokens, &APITokenService::keyringAsking, this, [this] {
        Log::line(QStringLiteral("🔐 Sign-in: waiting for the keyring to keep the token"));
        // Its own words: the sign-in callout would say the sign-in is done while the token waits.
        if (d_.showMessage) d_.showMessage(localized("keyring_asking_message"), kAskingSeconds);
    });
    connect(d_.tokens, &APITokenService::keyringAnswered, this, [this](const std::optional<QString>& notKept) {
        if (notKept) {
            Log::line(QStringLiteral("⚠️ Sign-in: the keyring did not keep the token - signed in until Wispertail "
                                     "quits"));
            // Whether the prompt was cancelled is not part of the signal, so it is asked of the
            // service now, while its last failure is still this one.
            presentNotKept(alerts(), *notKept, d_.tokens->storeCancelledByPrompt());
            return;
        }
        Log::line(QStringLiteral("🔐 Sign-in: the keyring kept the token"));
        if (d_.showPopover) d_.showPopover(kKept, kKeptSeconds);
    });
    connect(d_.tokens, &APITokenService::tokenStateChanged, this, &KeyringNotices::tokenStateChanged);
}

// Looked up on each call, so a shared presenter installed after construction is still found.
AlertPresenter* KeyringNotices::alerts() const { return d_.alerts ? d_.alerts : AlertPresenter::shared(); }

// Only a locked or silent keyring gives a notice. keyringFailed gives none, so that state raises
// no alert here.
std::optional<KeyringNotices::Notice> KeyringNotices::unreadNotice(APITokenService::TokenState state) {
    using S = APITokenService::TokenState;
    switch (state) {
    case S::keyringLocked:
        return Notice{localized("keyring_locked_title"),
                      localized("keyring_locked_text") + QStringLiteral("\n\n") + localized("keyring_locked_advice")};
    case S::keyringNotAnswering:
        return Notice{localized("keyring_not_answering_title"), localized("keyring_not_answering_text") +
                                                                     QStringLiteral("\n\n") +
                                                                     localized("keyring_not_answering_advice")};
    // The remaining states are listed without a default, which lets the compiler warn when a new
    // state is added but not handled.
    case S::signedOut:
    case S::reading:
    case S::signedIn:
    case S::keyringFailed: break;
    }
    return std::nullopt;
}

void KeyringNotices::tokenStateChanged(APITokenService::TokenState state) {
    const std::optional<Notice> notice = unreadNotice(state);
    // A state that arrives while an alert is up is dropped, not queued.
    if (!notice || alertUp_) return;
    AlertPresenter* presenter = alerts();
    // Checked before alertUp_ is set; the other way round, a missing presenter would leave the
    // flag on and block later alerts.
    if (!presenter) return;
    Log::line(QStringLiteral("🔐 Keyring: the stored sign-in cannot be read - ") + notice->title);
    AlertRequest alert;
    alert.title = notice->title;
    alert.text = notice->text;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {localized("keyring_try_again_button"), localized("keyring_later_button")};
    // Closing the alert or pressing Escape answers 1, the "later" button, and so starts no new
    // read.
    alert.cancelButton = 1;
    // Set before present(), because a presenter that answers at once would clear it first and it
    // would then stay set.
    alertUp_ = true;
    // The answer may come after this object is gone; the guarded pointer is then null and the
    // answer is ignored.
    QPointer<KeyringNotices> self(this);
    presenter->present(alert, [self](int button) {
        if (!self) return;
        // Cleared before the retry, so that a read that fails again can raise a new alert.
        self->alertUp_ = false;
        if (button != 0) return;
        // A locked keyring asks for its password on this read.
        self->d_.tokens->retryStoredToken();
    });
}

void KeyringNotices::presentNotKept(AlertPresenter* alerts, const QString& why, bool byPrompt) {
    if (!alerts) return;
    AlertRequest alert;
    alert.title = QStringLiteral("Sign-In Not Saved");
    if (byPrompt) {
        // The keyring runs: telling the user to start one sends them the wrong way, and the
        // keyring's own (D-Bus) words say nothing to them. The log has them.
        Log::line(QStringLiteral("⚠️ Sign-in: the keyring's prompt was cancelled: ") + why);
        alert.text = localized("keyring_prompt_cancelled_text") + QStringLiteral("\n\n") +
                     localized("keyring_prompt_cancelled_advice");
    } else {
        alert.text = QStringLiteral("You are signed in, but the system keyring did not keep your sign-in, so "
                                    "Wispertail will be signed out when it quits.\n\n") +
                     why +
                     QStringLiteral("\n\nStart a keyring (Secret Service, such as GNOME Keyring or KWallet) and "
                                    "unlock it, then sign in again.");
    }
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    // There is one button and nothing to decide, so the answer is ignored.
    alerts->present(alert, [](int) {});
}
