#include "settings/SettingsWindowController.h"

#include "app/WindowStateManager.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {
using WindowParts::bodyTextColor;
using WindowParts::textLabel;
}  // namespace

SettingsWindowController::SettingsWindowController(QObject* parent) : QObject(parent) {}

SettingsWindowController::~SettingsWindowController() {
    if (window_ && WindowStateManager::shared().settingsWindow() == window_.get())
        WindowStateManager::shared().unregisterSettingsWindow();
}

SettingsWindowController& SettingsWindowController::shared() {
    static SettingsWindowController* instance = new SettingsWindowController();
    return *instance;
}

void SettingsWindowController::createWindow() {
    auto* window = new WindowParts::ClosingWindow();
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("Wispertail Settings"));
    window->setMinimumSize(kWidth, kHeight);
    window->setMaximumSize(1200, 800);
    window->resize(kWidth, kHeight);
    window->onClose = [this] {
        if (WindowStateManager::shared().settingsWindow() == window_.get())
            WindowStateManager::shared().unregisterSettingsWindow();
    };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 36, 40, 36);
    layout->setSpacing(0);

    QFont headingFont = Typography::Style::settingsValue();
    headingFont.setPointSizeF(20);
    headingFont.setWeight(QFont::DemiBold);
    constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
    auto* heading = textLabel(QString(), headingFont, AppColors::primaryText(), window, kLeft);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    layout->addWidget(heading);
    layout->addSpacing(12);

    auto* rule = new QFrame(window);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::WindowText, AppColors::secondaryText());
    rule->setPalette(rulePalette);
    layout->addWidget(rule);
    layout->addSpacing(20);

    auto* panel = new QFrame(window);
    panel->setObjectName(QStringLiteral("sectionPanel"));
    panel->setStyleSheet(QStringLiteral("#sectionPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(window->palette().color(QPalette::Base).name(),
                                  AppColors::secondaryText().lighter(115).name()));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(20, 16, 20, 16);
    auto* note = textLabel(QStringLiteral("The settings of this section are not available yet."),
                           Typography::Style::settingsLabel(), bodyTextColor(), panel, kLeft);
    note->setObjectName(QStringLiteral("sectionNote"));
    panelLayout->addWidget(note);
    layout->addWidget(panel);
    layout->addStretch(1);

    window_.reset(window);
}

void SettingsWindowController::showWithTab(const QString& tab) {
    const bool opening = !isVisible();
    if (!window_) createWindow();
    selectedTab_ = tab;
    window_->findChild<QLabel*>(QStringLiteral("sectionHeading"))->setText(tab);
    if (opening) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    WindowStateManager::shared().registerSettingsWindow(window_.get());
}

void SettingsWindowController::close() {
    if (window_ && window_->isVisible()) window_->close();
}

bool SettingsWindowController::isVisible() const { return window_ && window_->isVisible(); }

QWidget* SettingsWindowController::window() const { return window_.get(); }
