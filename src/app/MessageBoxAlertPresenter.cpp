/*
 * Shows an alert as a message box and reports the answer as an index into the request's buttons,
 * whatever order the desktop lays them out in. present() builds the box, wires its end to the
 * callback and returns at once; the box then owns itself and goes when it closes. presentAndWait()
 * turns that into a blocking call with an event loop of its own, for whichever presenter it is
 * handed.
 */
#include "app/MessageBoxAlertPresenter.h"

#include "app/SheetWindow.h"
#include "platform/Log.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <memory>

void MessageBoxAlertPresenter::present(const AlertRequest& alert, std::function<void(int button)> done) {
    // A copy, since replace() changes the string in place and the box below still needs the line
    // breaks.
    QString shown = alert.text;
    Log::line(QStringLiteral("🔔 Alert: ") + alert.title + QStringLiteral(" | ") + shown.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Null when the request names no window, or an object that is not a widget.
    auto* named = qobject_cast<QWidget*>(alert.window.data());
    // A window that is not on screen cannot carry the alert: it would open unseen.
    QWidget* over = named && named->window()->isVisible() ? named->window() : nullptr;
    auto* box = new QMessageBox(over);
    // Concerning no window: above all of ours, so no wizard or sign-in window hides it.
    box->setWindowFlags(SheetWindow::flags() | (over ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Wispertail"));
    box->setWindowIcon(QApplication::windowIcon());
    switch (alert.style) {
    case AlertRequest::Style::informational: box->setIcon(QMessageBox::Information); break;
    case AlertRequest::Style::warning: box->setIcon(QMessageBox::Warning); break;
    case AlertRequest::Style::critical: box->setIcon(QMessageBox::Critical); break;
    }
    box->setText(alert.title);
    box->setInformativeText(alert.text);
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    const int cancel = alert.cancelButton >= 0 && alert.cancelButton < buttons.size() ? alert.cancelButton : -1;
    // Return never answers with the destructive button.
    int defaultIndex = 0;
    // With buttons {"Delete", "Cancel"}, destructive 0 and cancel 1, the default moves from 0 to
    // 1.
    if (alert.destructiveButton == 0) defaultIndex = cancel;
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
        if (i == alert.destructiveButton) role = QMessageBox::DestructiveRole;
        // Tested last, so a button named both destructive and cancel ends up as the cancel button.
        if (i == cancel) role = QMessageBox::RejectRole;
        QPushButton* button = box->addButton(buttons[i], role);
        added << button;
        if (i == defaultIndex) box->setDefaultButton(button);
        if (i == cancel) box->setEscapeButton(button);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, added, cancel, done = std::move(done)] {
        // A box closed without a known button gives -1 here; that counts as the cancel button, or
        // as button 0 when the request has none.
        const int index = static_cast<int>(added.indexOf(box->clickedButton()));
        if (done) done(index >= 0 ? index : std::max(cancel, 0));
    });
    box->open();  // window-modal over its parent, when it has one
    box->raise();
    box->activateWindow();
}

AlertPresenter& MessageBoxAlertPresenter::installShared() {
    if (AlertPresenter* installed = AlertPresenter::shared()) return *installed;
    static MessageBoxAlertPresenter presenter;
    AlertPresenter::setShared(&presenter);
    return presenter;
}

int MessageBoxAlertPresenter::presentAndWait(AlertPresenter& presenter, const AlertRequest& alert) {
    QEventLoop loop;
    // Answers are indexes from 0 up, so -1 means that none has come yet.
    auto answer = std::make_shared<int>(-1);
    presenter.present(alert, [answer, &loop](int button) {
        *answer = button;
        loop.quit();
    });
    // A presenter may answer before returning.
    if (*answer < 0) loop.exec();
    return *answer;
}
