/*
 * Builds a settings pane with a heading, a scrolling list of permission rows and two buttons, all
 * laid out once in the constructor. The rows are made from the permission service's own list of
 * types and get a reference to that service. A click on either button is logged and passed on to
 * the same service; the pane itself keeps no permission status.
 */
#include "settings/PermissionsSettingsView.h"

#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include "notify/PermissionRow.h"
#include "platform/Log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

// The service is held by reference and used again by the click handlers, so it must outlive the
// pane.
PermissionsSettingsView::PermissionsSettingsView(PermissionService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("PermissionsSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* title = new QLabel(LocalizationService::shared().localizedString(QStringLiteral("Application Permissions")), this);
    title->setFont(PermissionLook::font(13, QFont::Bold));
    column->addWidget(title);
    // Comes on top of the column's spacing of 20, so the list starts 30 pixels below the heading.
    column->addSpacing(10);

    auto* content = new QWidget();
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(0, 0, 8, 0);  // the badges and texts keep clear of the scroll bar
    items->setSpacing(12);
    // Rows follow the order of allCases(), and rows_ keeps that order. The content widget owns the
    // rows; rows_ just points at them.
    for (PermissionService::PermissionType type : PermissionService::allCases()) {
        auto* row = new PermissionRow(type, service_, content);
        rows_ << row;
        items->addWidget(row);
        auto* divider = new QFrame(content);
        divider->setObjectName(QStringLiteral("permissionDivider"));
        divider->setFixedHeight(1);
        WindowParts::keepStyleSheet(divider, [] { return QStringLiteral("background: %1;").arg(AppColors::separator().name()); });
        items->addWidget(divider);
    }
    // Takes the spare height when the viewport is taller than the rows, which would otherwise be
    // spread apart.
    items->addStretch(1);
    list_ = new QScrollArea(this);
    // setWidget takes ownership of the content and switches its background fill on, so the fill
    // has to be switched off after this call, not before.
    list_->setWidget(content);
    // The scroll area fills its widget by default; the pane's own background shows through.
    content->setAutoFillBackground(false);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    // With a maximum of 400, rows that need 150 give a minimum of 150, and rows that need 520 give
    // 200. The size hint is read once the rows are in, so it counts them.
    list_->setMaximumHeight(kListMaxHeight);
    // Two rows at least; up to its maximum the list takes the height the settings window has left.
    list_->setMinimumHeight(std::min(kListMaxHeight / 2, content->sizeHint().height()));
    column->addWidget(list_, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    QColor checkFill = PermissionLook::secondaryText();
    checkFill.setAlphaF(0.1);
    QColor checkOutline = PermissionLook::secondaryText();
    checkOutline.setAlphaF(0.2);
    // Deep enough for white text at 4.5:1 on any palette.
    const QColor resetFill = AppColors::buttonFill(PermissionLook::red());
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    checkAll_ = new PermissionButton(LocalizationService::shared().localizedString(QStringLiteral("Check All")),
                                     {checkFill, PermissionLook::primaryText(), checkOutline, 8, 12, 8,
                                      PermissionLook::font(13), QStringLiteral("arrow.clockwise"), false},
                                     this);
    resetAll_ = new PermissionButton(LocalizationService::shared().localizedString(QStringLiteral("Reset All")),
                                     {resetFill, Qt::white, QColor(), 8, 12, 8, PermissionLook::font(13, QFont::Medium),
                                      QStringLiteral("exclamationmark.arrow.circlepath"), true},
                                     this);
    for (QAbstractButton* b : {checkAll_, resetAll_}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);
    // Only what the list leaves past its maximum.
    column->addStretch(0);

    connect(checkAll_, &QAbstractButton::clicked, this, [this] {
        Log::line(QStringLiteral("🔄 PermissionsSettingsView: Manually checking all permissions..."));
        service_.checkAllStatuses();
    });
    connect(resetAll_, &QAbstractButton::clicked, this, [this] {
        Log::line(QStringLiteral("⚠️ PermissionsSettingsView: Resetting all permissions..."));
        service_.resetAllPermissions();
    });
}

// The palette is read at each paint, so the fill follows a palette change. The corners outside the
// 12 pixel radius stay unpainted and show what lies behind the pane.
void PermissionsSettingsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, palette().color(QPalette::Base));
}
