/*
 * Holds the wizard until the service answers, switching between a checking, an offline and a
 * welcome page. Each showing starts a check: checkNetworkConnectivity() clears the old verdict,
 * asks the network monitor and hands the outcome to apply() on a later turn of the event loop.
 * apply() stores the result, fills in the offline texts if needed and calls refresh(), which picks
 * the page from screen(). Checks are numbered, and only the newest may change the state. The
 * welcome page's start request is what moves the wizard on to the token step.
 */
#include "onboarding/ConnectivityGateStep.h"

#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "onboarding/AppLogo.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/WelcomeSlide.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/NetworkMonitor.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
QString localized(const char* key) { return LocalizationService::shared().localizedString(QString::fromLatin1(key)); }

// Loads the logo from disk when called and renders it for the parent's pixel ratio at that moment;
// a later change of ratio does not redraw it.
QLabel* logoGroupLabel(QWidget* parent, qreal opacity) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logoGroup"));
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(AppLogo::logoGroup(AppLogo::load().image, parent->devicePixelRatioF(), opacity));
    return label;
}
}  // namespace

ConnectivityGateStep::ConnectivityGateStep(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(dependencies) {
    setObjectName(QStringLiteral("connectivityGateStep"));
    pages_ = new QStackedLayout(this);

    checking_ = new QWidget(this);
    checking_->setObjectName(QStringLiteral("checkingScreen"));
    {
        auto* layout = new QVBoxLayout(checking_);
        layout->setSpacing(20);
        layout->addStretch(1);
        auto* spinner = new QProgressBar(checking_);
        spinner->setRange(0, 0);  // busy
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 8);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addWidget(text(QStringLiteral("Checking connection..."), stepFont(14), AppColors::secondaryText(),
                               checking_, "checkingText"));
        layout->addStretch(1);
    }
    pages_->addWidget(checking_);

    offline_ = new QWidget(this);
    offline_->setObjectName(QStringLiteral("offlineScreen"));
    {
        auto* layout = new QVBoxLayout(offline_);
        layout->setContentsMargins(60, 20, 60, 20);
        layout->setSpacing(0);
        layout->addStretch(1);
        layout->addWidget(logoGroupLabel(offline_, 0.6));
        layout->addSpacing(32);
        // Both symbols sit in the layout, and showFailure() shows one of them at a time.
        offlineSymbol_ = symbol(QStringLiteral("wifi.slash"), 48, AppColors::secondaryText(), offline_);
        layout->addWidget(offlineSymbol_);
        serviceSymbol_ = symbol(QStringLiteral("server.rack"), 48, AppColors::secondaryText(), offline_);
        layout->addWidget(serviceSymbol_);
        layout->addSpacing(24);
        offlineTitle_ = text(QString(), stepFont(20, QFont::Bold), AppColors::primaryText(), offline_, "offlineTitle");
        layout->addWidget(offlineTitle_);
        layout->addSpacing(8);
        offlineMessage_ = text(QString(), stepFont(13), AppColors::secondaryText(), offline_, "offlineMessage");
        offlineMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(offlineMessage_);
        layout->addSpacing(8);
        checkedAt_ = text(QString(), stepFont(12), AppColors::secondaryText(), offline_, "checkedAt");
        layout->addWidget(checkedAt_);
        layout->addSpacing(16);
        QPushButton* retry = filledButton(QStringLiteral("Retry Connection"), accentBlue(), offline_, "retryButton");
        connect(retry, &QPushButton::clicked, this, &ConnectivityGateStep::retryConnection);
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    pages_->addWidget(offline_);
    // Gives the offline page a consistent content before any check has ended. It must follow the
    // creation of the symbols and labels, which it uses without a null test.
    showFailure(Failure::noInternet);

    welcome_ = new WelcomeSlide(WelcomeSlide::Dependencies{d_.content, d_.clock, d_.session, d_.workspace}, this);
    connect(welcome_, &WelcomeSlide::startRequested, this, [this] { emit nextStep(OnboardingStep::apiToken); });
    pages_->addWidget(welcome_);
    // No check has finished yet, so this brings up the checking page.
    refresh();
}

NetworkMonitor& ConnectivityGateStep::network() const { return d_.network ? *d_.network : NetworkMonitor::shared(); }

OnboardingVideoService& ConnectivityGateStep::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}

// isOnline_ counts only once a check has finished; during a new check it still holds the previous
// answer.
ConnectivityGateStep::Screen ConnectivityGateStep::screen() const {
    if (!hasCheckedConnectivity_) return Screen::checking;
    return isOnline_ ? Screen::online : Screen::offline;
}

void ConnectivityGateStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen does not force a fresh request, so a cached answer will do.
    checkNetworkConnectivity(false);
}

Clock& ConnectivityGateStep::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }

void ConnectivityGateStep::checkNetworkConnectivity(bool force) {
    // The number goes along with the callbacks. If the step is shown again while check 1 is
    // running, check 2 begins, and a late answer to check 1 no longer equals check_ and is dropped
    // in apply().
    const quint64 check = ++check_;
    hasCheckedConnectivity_ = false;
    // Puts the checking page up at once, which also takes the retry button off the screen while
    // the check runs.
    refresh();
    // The answer may come after the wizard has closed, so the callbacks hold a guarded pointer and
    // test it before use.
    QPointer<ConnectivityGateStep> self(this);
    // A network known to be down settles the matter without asking the service. An unknown status
    // goes on to the real check.
    if (network().currentStatus() == NetworkStatus::offline) {
        Log::line(QStringLiteral("🔴 Network: Offline - showing offline view"));
        QMetaObject::invokeMethod(
            this, [self, check] { if (self) self->apply(check, false, Failure::noInternet); }, Qt::QueuedConnection);
        return;
    }
    // A retry that ends at once would change nothing on screen: its checking screen stays
    // up a moment, so the user sees that it checked.
    const std::int64_t shownUntil = force ? clock().monotonicMs() + kRetryCheckingMs : 0;
    network().checkAPIHealth(force, [self, check, shownUntil](HealthCheck health) {
        // Always on a later turn, also for a cached answer given at once.
        if (!self) return;
        const auto settle = [self, check, health] {
            // Tested again because the step can be destroyed during the wait as well.
            if (!self) return;
            Log::line(health.healthy() ? QStringLiteral("✅ API connectivity verified")
                                       : QStringLiteral("❌ API connectivity failed"));
            using O = HealthCheck::Outcome;
            // The starting value serves notAnswering. It also stands for a healthy answer, where
            // apply() does not look at it.
            Failure failure = Failure::serviceNotAnswering;
            switch (health.outcome) {
            case O::noNetwork: failure = Failure::noInternet; break;
            case O::addressNotFound: failure = Failure::addressNotFound; break;
            case O::answeredWithError: failure = Failure::serviceError; break;
            case O::notAnswering:
            case O::healthy: break;
            }
            self->apply(check, health.healthy(), failure, health.status);
        };
        const std::int64_t wait = shownUntil - self->clock().monotonicMs();
        if (wait > 0)
            self->clock().singleShot(wait, self, settle);
        else
            QMetaObject::invokeMethod(self, settle, Qt::QueuedConnection);
    });
}

// Settles a check. The texts are written before refresh() so the offline page never appears with
// the previous failure, and hasCheckedConnectivity_ is set before it because screen() would
// otherwise still report checking. `status` matters only for a service error.
void ConnectivityGateStep::apply(quint64 check, bool online, Failure failure, int status) {
    // A check overtaken by a newer one decides nothing.
    if (check != check_) return;
    isOnline_ = online;
    if (!online) {
        showFailure(failure, status);
        // Written only for a failed check, in local time and the user's own time format.
        checkedAt_->setText(localized("gate_checked_at")
                                .arg(QLocale().toString(clock().now().toLocalTime().time(), QLocale::LongFormat)));
    }
    hasCheckedConnectivity_ = true;
    refresh();
}

// Reduces the health URL to scheme, host and port for the messages. User name and password are
// removed too, so they do not appear in a text the user can select and copy.
QString ConnectivityGateStep::serviceAddress() const {
    const QUrl health = ServiceEndpoints::healthUrl(d_.defaults ? *d_.defaults : Defaults::shared());
    return health.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void ConnectivityGateStep::showFailure(Failure failure, int status) {
    failure_ = failure;
    // An address that cannot be found is shown with the network symbol, as the service was never
    // reached; the two other failures get the server symbol.
    const bool noNetwork = failure == Failure::noInternet || failure == Failure::addressNotFound;
    offlineSymbol_->setVisible(noNetwork);
    serviceSymbol_->setVisible(!noNetwork);
    switch (failure) {
    case Failure::noInternet:
        offlineTitle_->setText(QStringLiteral("Internet Connection Required"));
        offlineMessage_->setText(QStringLiteral("Wispertail requires an active internet connection to access the "
                                                "latest content and features. Please check your connection and try "
                                                "again."));
        return;
    case Failure::addressNotFound:
        offlineTitle_->setText(localized("gate_address_not_found_title"));
        offlineMessage_->setText(localized("gate_address_not_found_message").arg(serviceAddress()));
        return;
    case Failure::serviceError:
        offlineTitle_->setText(localized("gate_service_error_title"));
        // Each arg() fills the lowest-numbered marker left, so the text must number the address
        // before the status.
        offlineMessage_->setText(localized("gate_service_error_message").arg(serviceAddress()).arg(status));
        return;
    // Leaves the switch for the texts below, which depend on the network's status; the other cases
    // return with theirs complete.
    case Failure::serviceNotAnswering: break;
    }
    offlineTitle_->setText(QStringLiteral("Wispertail Service Not Answering"));
    // Only a network known to be up is called connected: an unknown one may be down.
    if (network().currentStatus() == NetworkStatus::online)
        offlineMessage_->setText(QStringLiteral("The Wispertail service at %1 does not answer. Your network is "
                                                "connected; the service may be down for a moment. Please try again "
                                                "shortly.")
                                     .arg(serviceAddress()));
    else
        offlineMessage_->setText(localized("gate_not_answering_message").arg(serviceAddress()));
}

// The page follows from the flags alone, so change them first and call this afterwards.
void ConnectivityGateStep::refresh() {
    switch (screen()) {
    case Screen::checking: pages_->setCurrentWidget(checking_); break;
    case Screen::offline: pages_->setCurrentWidget(offline_); break;
    case Screen::online: pages_->setCurrentWidget(welcome_); break;
    }
}
