#include "onboarding/ConnectivityGateStep.h"

#include "model/DesignTokens.h"
#include "onboarding/AppLogo.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/WelcomeSlide.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/NetworkMonitor.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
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
        layout->addSpacing(24);
        QPushButton* retry = filledButton(QStringLiteral("Retry Connection"), accentBlue(), offline_, "retryButton");
        connect(retry, &QPushButton::clicked, this, &ConnectivityGateStep::retryConnection);
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    pages_->addWidget(offline_);
    showFailure(Failure::noInternet);

    welcome_ = new WelcomeSlide(WelcomeSlide::Dependencies{d_.content, d_.clock, d_.session, d_.workspace}, this);
    connect(welcome_, &WelcomeSlide::startRequested, this, [this] { emit nextStep(OnboardingStep::apiToken); });
    pages_->addWidget(welcome_);
    refresh();
}

NetworkMonitor& ConnectivityGateStep::network() const { return d_.network ? *d_.network : NetworkMonitor::shared(); }

OnboardingVideoService& ConnectivityGateStep::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}

ConnectivityGateStep::Screen ConnectivityGateStep::screen() const {
    if (!hasCheckedConnectivity_) return Screen::checking;
    return isOnline_ ? Screen::online : Screen::offline;
}

void ConnectivityGateStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    checkNetworkConnectivity(false);
}

void ConnectivityGateStep::checkNetworkConnectivity(bool force) {
    const quint64 check = ++check_;
    hasCheckedConnectivity_ = false;
    refresh();
    QPointer<ConnectivityGateStep> self(this);
    if (network().currentStatus() == NetworkStatus::offline) {
        Log::line(QStringLiteral("🔴 Network: Offline - showing offline view"));
        QMetaObject::invokeMethod(
            this, [self, check] { if (self) self->apply(check, false, Failure::noInternet); }, Qt::QueuedConnection);
        return;
    }
    network().testAPIConnectivity(force, [self, check](bool online) {
        // Always on a later turn, also for a cached answer given at once.
        if (!self) return;
        QMetaObject::invokeMethod(
            self, [self, check, online] {
                if (!self) return;
                Log::line(online ? QStringLiteral("✅ API connectivity verified")
                                 : QStringLiteral("❌ API connectivity failed"));
                // The network is up: it is the service that did not answer.
                self->apply(check, online, Failure::serviceNotAnswering);
            },
            Qt::QueuedConnection);
    });
}

void ConnectivityGateStep::apply(quint64 check, bool online, Failure failure) {
    // A check overtaken by a newer one decides nothing.
    if (check != check_) return;
    isOnline_ = online;
    if (!online) showFailure(failure);
    hasCheckedConnectivity_ = true;
    refresh();
}

QString ConnectivityGateStep::serviceAddress() const {
    const QUrl health = ServiceEndpoints::healthUrl(d_.defaults ? *d_.defaults : Defaults::shared());
    return health.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void ConnectivityGateStep::showFailure(Failure failure) {
    failure_ = failure;
    if (failure == Failure::noInternet) {
        offlineSymbol_->show();
        serviceSymbol_->hide();
        offlineTitle_->setText(QStringLiteral("Internet Connection Required"));
        offlineMessage_->setText(QStringLiteral("Wispertail requires an active internet connection to access the "
                                                "latest content and features. Please check your connection and try "
                                                "again."));
        return;
    }
    // Telling a user with a working connection to check it sends them the wrong way.
    offlineSymbol_->hide();
    serviceSymbol_->show();
    offlineTitle_->setText(QStringLiteral("Wispertail Service Not Answering"));
    offlineMessage_->setText(QStringLiteral("The Wispertail service at %1 does not answer. Your network is "
                                            "connected; the service may be down for a moment. Please try again "
                                            "shortly.")
                                 .arg(serviceAddress()));
}

void ConnectivityGateStep::refresh() {
    switch (screen()) {
    case Screen::checking: pages_->setCurrentWidget(checking_); break;
    case Screen::offline: pages_->setCurrentWidget(offline_); break;
    case Screen::online: pages_->setCurrentWidget(welcome_); break;
    }
}
