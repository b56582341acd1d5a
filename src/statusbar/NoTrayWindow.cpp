/*
 * Builds a window of fixed size from a title, a wrapped paragraph and two buttons, and passes each
 * button's click on as a signal, so the owner decides what the settings and quitting mean. The
 * constructor does all the building and fixes the size last, because the height is asked of the
 * finished layout. After that present() can be called any number of times on the same window.
 */
#include "statusbar/NoTrayWindow.h"

#include "app/FixedWindow.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoTrayWindow::NoTrayWindow(QWidget* parent) : QWidget(parent, FixedWindow::flags()) {
    setObjectName(QStringLiteral("noTrayWindow"));
    setWindowIcon(QApplication::windowIcon());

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

    // The stretch comes first and takes the spare width, which pushes both buttons to the far end
    // of the row.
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
    // 380 wide, as high as its wrapped texts need.
    FixedWindow::apply(this, QStringLiteral("Wispertail"), QSize(kWidth, layout->totalHeightForWidth(kWidth)));
}

// show() does nothing for a window that is already visible, so the other two calls are what bring
// an open one back to the front.
void NoTrayWindow::present() {
    show();
    raise();
    activateWindow();
}
