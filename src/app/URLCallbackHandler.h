#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class AlertPresenter;
class Clock;
class Defaults;
struct APITokenValidationResult;

// The browser sign-in's way back: `wispertail://auth?token=…` URLs handed to
// the program. The token is validated and stored by the token service; it
// never reaches a log line.
class URLCallbackHandler : public QObject {
    Q_OBJECT
public:
    static inline const QString kScheme = QStringLiteral("wispertail");
    static inline const QString kHost = QStringLiteral("auth");
    static constexpr std::int64_t kPopoverDelayMs = 500;
    static constexpr double kPopoverSeconds = 5.0;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        std::function<void()> closeLoginWindow;
        std::function<void(const QString& token, QObject* context,
                           std::function<void(const APITokenValidationResult&)> done)>
            validate;
        std::function<void()> refreshMenu;
        std::function<void(const QString& message, double autoDismissAfter)> showPopover;
        std::function<void(const QUrl&)> openUrl;
    };

    explicit URLCallbackHandler(Dependencies dependencies, QObject* parent = nullptr);

    // The URLs in the order given. A foreign scheme or host ends the handling
    // of this URL and of every URL after it.
    void open(const QStringList& urls);

    // The token of an accepted URL; none when the URL is not of the accepted form
    // or its "token" item has no value. `stop` is set when handling must end here.
    static std::optional<QString> extractToken(const QString& url, bool* stop);
    // The URL as the log may show it: without query, fragment or user info.
    static QString loggable(const QString& url);

private:
    void signIn(const QString& token);
    void presentFailure(const QString& title, const QString& message, bool offerToken);
    void presentNotKept(const QString& why, bool byPrompt);

    Dependencies d_;
};
