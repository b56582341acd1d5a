// The long-press delay dialog opens over its window and returns at once.
#include "account/FakeAlertPresenter.h"
#include "settings/DelaySettingsDialog.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

class TestDelaySettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void opensWindowModalAndSaves() {
        TestEnvironment env;
        FakeAlertPresenter alerts;
        env.defaults->set("LongPressDelay", 1.0);
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        QList<double> saved;
        // QPointer turns null by itself once the dialog is destroyed, so it can be tested after
        // the dialog closes, when a plain pointer would dangle.
        QPointer<QDialog> dialog =
            DelaySettingsDialog::open(&owner, *env.defaults, [&](double s) { saved << s; }, &alerts);
        // Back from open() with the dialog up: no nested loop ran.
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->parentWidget(), &owner);
        QCOMPARE(dialog->findChild<QLabel*>("delayValue")->text(), QString("1.0 seconds"));
        dialog->findChild<QPushButton*>("preset Fast")->click();
        // A preset changes only what the dialog shows. The callback has to wait for Save, which is
        // why the list is still empty after Fast was clicked.
        QVERIFY(saved.isEmpty());
        dialog->findChild<QPushButton*>("save")->click();
        QCOMPARE(saved.size(), 1);
        QVERIFY(qFuzzyCompare(saved[0], 0.3));
        // The callback and the store must receive the same number, so the stored value is compared
        // exactly with saved[0], while 0.3 itself is compared with a tolerance.
        QCOMPARE(env.defaults->doubleOr("LongPressDelay", 0), saved[0]);
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown[0].text, QString("Long press delay set to 0.3 seconds"));
        // The dialog is deleted some time after it closes, so this runs the event loop until the
        // pointer is null. Without the wait, the second open() could meet the first dialog.
        QTRY_VERIFY(!dialog);

        // Cancel after a preset stores nothing.
        dialog = DelaySettingsDialog::open(&owner, *env.defaults, [&](double s) { saved << s; }, &alerts);
        dialog->findChild<QPushButton*>("preset Normal")->click();
        dialog->findChild<QPushButton*>("cancel")->click();
        // The second callback appends to the same list, so a size still at 1 and a store still
        // equal to saved[0] show that neither was touched.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(env.defaults->doubleOr("LongPressDelay", 0), saved[0]);
        QTRY_VERIFY(!dialog);
    }

    void screenShot() {
        TestEnvironment env;
        env.defaults->set("LongPressDelay", 0.5);
        auto dialog = DelaySettingsDialog::create(*env.defaults, {});
        dialog->adjustSize();
        dialog->show();
        // Showing a window only queues its layout and painting, and these events have to run
        // before the picture is taken.
        QApplication::processEvents();
        screen_shot::save(dialog.get(), "settings", "LongPressDelayDialog");
        QCOMPARE(screen_shot::problems(dialog.get(), {"Long Press Delay Settings", "Delay Duration:", "0.5 seconds",
                                                      "Fast", "Normal", "Slow", "Very Slow", "Save", "Cancel"}),
                 QStringList());
        QCOMPARE(screen_shot::styleProblems(dialog.get()), QStringList());
    }
};

WT_TEST(TestDelaySettingsDialog)
#include "TestDelaySettingsDialog.moc"
