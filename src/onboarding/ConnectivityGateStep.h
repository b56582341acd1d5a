#pragma once
#include "onboarding/OnboardingStep.h"

#include <QWidget>

class Clock;
class Defaults;
class HttpSession;
class NetworkMonitor;
class WelcomeSlide;
class Workspace;
class OnboardingVideoService;
class QStackedLayout;
class QLabel;
class QPushButton;

// The wizard's first step: the service must answer its health check before
// anything from it is shown. A spinner while checking, an offline screen with a
// retry, else the welcome slide. Every showing
// checks again, reusing a recent cached answer; the retry always asks the
// service. It never moves the wizard on by itself. Main thread only.
class ConnectivityGateStep : public QWidget {
    Q_OBJECT
public:
    enum class Screen { checking, offline, online };
    struct Dependencies {
        NetworkMonitor* network = nullptr;         // none: the process-wide one
        OnboardingVideoService* content = nullptr;  // none: the process-wide one
        Clock* clock = nullptr;                     // the welcome's entrance; none: the platform's
        HttpSession* session = nullptr;             // the welcome's thumbnail
        Workspace* workspace = nullptr;             // opens the welcome's video
        Defaults* defaults = nullptr;               // the service's address; none: the process-wide ones
    };
    // Why the offline screen shows, as the check saw it: no network at all, the service's
    // address not found, nothing answering there, or the service answering with an error.
    enum class Failure { noInternet, addressNotFound, serviceNotAnswering, serviceError };
    // A retry's checking screen stays up at least this long, so the user sees it check.
    static constexpr int kRetryCheckingMs = 800;

    explicit ConnectivityGateStep(Dependencies dependencies, QWidget* parent = nullptr);

    bool hasCheckedConnectivity() const { return hasCheckedConnectivity_; }
    bool isOnline() const { return isOnline_; }
    Screen screen() const;
    Failure failure() const { return failure_; }
    WelcomeSlide* welcome() const { return welcome_; }

    // One check; `force` passes by the health check's cache.
    void checkNetworkConnectivity(bool force = false);
    // The offline screen's "Retry Connection".
    void retryConnection() { checkNetworkConnectivity(true); }

signals:
    // The welcome's button: the wizard goes on to this step.
    void nextStep(OnboardingStep step);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(quint64 check, bool online, Failure failure, int status = 0);
    void showFailure(Failure failure, int status = 0);
    Clock& clock() const;
    QString serviceAddress() const;
    void refresh();
    NetworkMonitor& network() const;
    OnboardingVideoService& content() const;

    Dependencies d_;
    bool hasCheckedConnectivity_ = false;
    bool isOnline_ = true;
    quint64 check_ = 0;  // the check whose outcome counts
    QStackedLayout* pages_ = nullptr;
    QWidget* checking_ = nullptr;
    QWidget* offline_ = nullptr;
    QLabel* offlineSymbol_ = nullptr;
    QLabel* serviceSymbol_ = nullptr;
    QLabel* offlineTitle_ = nullptr;
    QLabel* offlineMessage_ = nullptr;
    QLabel* checkedAt_ = nullptr;  // when the outcome shown was found
    Failure failure_ = Failure::noInternet;
    WelcomeSlide* welcome_ = nullptr;
};
