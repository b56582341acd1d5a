#include "statusbar/NoTrayWindow.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoTrayWindow::NoTrayWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("noTrayWindow"));
    setWindowTitle(QStringLiteral("Wispertail"));
    setWindowIcon(QApplication::windowIcon());
    setFixedWidth(380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    auto* title = WindowParts::textLabel(kTitle, Typography::font(15, Typography::FontWeight::semibold),
                                         AppColors::primaryText(), this, Qt::AlignLeft | Qt::AlignTop);
    title->setObjectName(QStringLiteral("noTrayTitle"));
    layout->addWidget(title);
    auto* body = WindowParts::textLabel(kBody, Typography::font(13), WindowParts::bodyTextColor(), this,
                                        Qt::AlignLeft | Qt::AlignTop);
    body->setObjectName(QStringLiteral("noTrayBody"));
    layout->addWidget(body);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    quit_ = new QPushButton(QStringLiteral("Quit Wispertail"), this);
    quit_->setObjectName(QStringLiteral("quitButton"));
    quit_->setFont(Typography::font(13));
    settings_ = new QPushButton(QStringLiteral("Open Settings"), this);
    settings_->setObjectName(QStringLiteral("settingsButton"));
    settings_->setFont(Typography::font(13));
    settings_->setDefault(true);
    buttons->addWidget(quit_);
    buttons->addWidget(settings_);
    layout->addLayout(buttons);

    connect(settings_, &QPushButton::clicked, this, &NoTrayWindow::settingsRequested);
    connect(quit_, &QPushButton::clicked, this, &NoTrayWindow::quitRequested);
}

void NoTrayWindow::present() {
    show();
    raise();
    activateWindow();
}
