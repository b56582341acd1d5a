#include "app/URLCallbackHandler.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"

#include <QUrl>

namespace {
// The scheme and host exactly as written: QUrl would lower-case both, and the
// comparison is case-sensitive.
struct RawParts {
    QString scheme;
    QString host;
    QString query;
    bool hasQuery = false;
};

RawParts rawParts(const QString& url) {
    RawParts parts;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return parts;
    parts.scheme = url.left(colon);
    QString rest = url.mid(colon + 1);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.hasQuery = true;
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        QString authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(QLatin1Char('/'));
        if (slash >= 0) authority.truncate(slash);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) authority = authority.mid(at + 1);
        const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
        if (port >= 0) authority.truncate(port);
        parts.host = authority;
    }
    return parts;
}
}  // namespace

URLCallbackHandler::URLCallbackHandler(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

QString URLCallbackHandler::loggable(const QString& url) {
    const QUrl parsed(url);
    if (parsed.isValid())
        return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    // Unparsable: cut at the first query or fragment mark, so nothing after it is shown.
    qsizetype cut = url.size();
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(mark);
        if (at >= 0 && at < cut) cut = at;
    }
    return url.left(cut);
}

std::optional<QString> URLCallbackHandler::extractToken(const QString& url, bool* stop) {
    *stop = false;
    const RawParts parts = rawParts(url);
    if (parts.scheme != kScheme || parts.host != kHost) {
        *stop = true;
        return std::nullopt;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !parts.hasQuery || parts.query.isEmpty()) return std::nullopt;
    for (const QString& item : parts.query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (name != QLatin1String("token")) continue;
        // Only the first item named "token" counts; without "=" it has no value.
        if (equals < 0) return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

void URLCallbackHandler::open(const QStringList& urls) {
    for (const QString& url : urls) {
        Log::line(QStringLiteral("🔗 Received URL: ") + loggable(url));
        bool stop = false;
        const std::optional<QString> token = extractToken(url, &stop);
        if (stop) return;
        if (!token) continue;
        Log::line(QStringLiteral("🔑 Extracted token from URL scheme: ") + kScheme);
        // Each accepted URL starts its own sign-in; the loop does not wait for it.
        QMetaObject::invokeMethod(this, [this, token = *token] { signIn(token); }, Qt::QueuedConnection);
    }
}

void URLCallbackHandler::signIn(const QString& token) {
    if (d_.closeLoginWindow) d_.closeLoginWindow();
    if (!d_.validate) return;
    d_.validate(token, this, [this](const APITokenValidationResult& result) {
        switch (result.kind) {
        case APITokenValidationResult::Kind::success:
            Log::line(QStringLiteral("✅ Social login successful!"));
            if (d_.refreshMenu) d_.refreshMenu();
            if (result.notKept) {
                // Signed in until quit only: no success popover, the user hears why.
                Log::line(QStringLiteral("⚠️ Social login: the keyring did not keep the token - signed in until "
                                         "Wispertail quits"));
                presentNotKept(*result.notKept);
                break;
            }
            if (d_.clock)
                d_.clock->singleShot(kPopoverDelayMs, this, [this] {
                    if (d_.showPopover) d_.showPopover(QStringLiteral("You're signed in to Wispertail"), kPopoverSeconds);
                });
            break;
        case APITokenValidationResult::Kind::invalid:
            Log::line(QStringLiteral("❌ Social login failed: ") + result.message);
            presentFailure(QStringLiteral("Sign In Failed"), result.message, true);
            break;
        case APITokenValidationResult::Kind::networkError:
            Log::line(QStringLiteral("❌ Social login network error: ") + result.message);
            presentFailure(QStringLiteral("Network Error"), result.message, false);
            break;
        }
    });
}

void URLCallbackHandler::presentFailure(const QString& title, const QString& message, bool offerToken) {
    AlertPresenter* alerts = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (!alerts) return;
    AlertRequest alert;
    alert.title = title;
    alert.text = message;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = offerToken ? QStringList{QStringLiteral("OK"), QStringLiteral("Get Token")}
                               : QStringList{QStringLiteral("OK")};
    alerts->present(alert, [this, offerToken](int button) {
        if (!offerToken || button != 1 || !d_.openUrl || !d_.defaults) return;
        const QUrl dashboard = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/dashboard"));
        if (ServiceEndpoints::isWebPage(dashboard)) d_.openUrl(dashboard);
    });
}

void URLCallbackHandler::presentNotKept(const QString& why) {
    AlertPresenter* alerts = d_.alerts ? d_.alerts : AlertPresenter::shared();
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
