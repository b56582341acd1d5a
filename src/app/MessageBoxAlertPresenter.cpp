#include "app/MessageBoxAlertPresenter.h"

#include "platform/Log.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

void MessageBoxAlertPresenter::present(const AlertRequest& alert, std::function<void(int button)> done) {
    QString shown = alert.text;
    Log::line(QStringLiteral("🔔 Alert: ") + alert.title + QStringLiteral(" | ") + shown.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    auto* box = new QMessageBox();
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
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        added << button;
        if (i == 0) box->setDefaultButton(button);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, added, done = std::move(done)] {
        const int index = static_cast<int>(added.indexOf(box->clickedButton()));
        if (done) done(index < 0 ? 0 : index);
    });
    box->open();
    box->raise();
    box->activateWindow();
}

int MessageBoxAlertPresenter::presentAndWait(AlertPresenter& presenter, const AlertRequest& alert) {
    QEventLoop loop;
    auto answer = std::make_shared<int>(-1);
    presenter.present(alert, [answer, &loop](int button) {
        *answer = button;
        loop.quit();
    });
    // A presenter may answer before returning.
    if (*answer < 0) loop.exec();
    return *answer;
}
