/*
 * Tests the delay settings dialog through its named child widgets: what it shows on opening, what
 * its buttons store, and how it renders. Each test builds its own TestEnvironment and creates the
 * dialog on that environment's defaults, so a value stored by one test is not there for the next.
 * The tests then click or move the child widgets and read back the labels, the defaults and the
 * completion callback. Where an alert is expected, RecordingAlerts stands in for the presenter and
 * answers at once, so no test waits for a user.
 */
#include "account/AlertPresenter.h"
#include "settings/DelaySettingsDialog.h"
#include "model/HotkeyConfiguration.h"
#include "support/FakeKeyEventSource.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {
// Records the alerts instead of showing them.
struct RecordingAlerts : AlertPresenter {
    void present(const AlertRequest& alert, std::function<void(int)> done) override {
        shown << alert.title + " | " + alert.text;
        if (done) done(0);
    }
    QStringList shown;
};
}  // namespace

class TestDelaySettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // A missing value and one that does not convert to a number must both fall back to 0.5, so
    // each has its own row.
    void opensAtTheStoredDelay_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing stored: 0.5") << QVariant() << "0.5 seconds";
        QTest::newRow("not a number: 0.5") << QVariant("fast") << "0.5 seconds";
        QTest::newRow("a stored delay") << QVariant(2.0) << "2.0 seconds";
    }
    void opensAtTheStoredDelay() {
        QFETCH(QVariant, stored);
        QFETCH(QString, label);
        TestEnvironment env;
        // An invalid QVariant means the key is left unset. The text "fast" is a valid QVariant, so
        // it is stored and exercises the conversion fallback.
        if (stored.isValid()) env.defaults->set(DelaySettingsDialog::kDelayKey, stored);
        auto dialog = DelaySettingsDialog::create(*env.defaults, {});
        QCOMPARE(dialog->findChild<QLabel*>("delayValue")->text(), label);
    }

    // The stored hotkey stays as it is; the dialog names its key as this keyboard has it.
    void hotkeyLineNamesTheKeyOfThisKeyboard_data() {
        QTest::addColumn<bool>("fnKey");  // the keymap has XF86Fn
        // -1 means that no hotkey is stored; the label column is then unused.
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored, no fn key") << false << -1 << "" << "Hotkey: Right Control";
        QTest::newRow("nothing stored, an fn key") << true << -1 << "" << "Hotkey: Function Key";
        QTest::newRow("right Option") << false << 61 << "⌥ Right Option" << "Hotkey: Right Alt";
        QTest::newRow("a recorded chord") << false << 15 << "⌘⇧R" << "Hotkey: Super+Shift+R";
    }
    void hotkeyLineNamesTheKeyOfThisKeyboard() {
        QFETCH(bool, fnKey);
        QFETCH(int, keyCode);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        // Declared before env, so it outlives env, whose platform holds a pointer to it.
        FakeKeyEventSource keys;
        keys.functionKey = fnKey;
        TestEnvironment env;
        env.platform.keyEventSource = &keys;
        // The key source has to be in place before the dialog is created, since the hotkey label
        // is read straight after creation.
        Platform::install(env.platform);
        QByteArray stored;
        if (keyCode >= 0) {
            // The modifier is kOption in every row, so the chord row can get "Super+Shift+R" only
            // from its label "⌘⇧R".
            HotkeyConfiguration hotkey{static_cast<std::uint16_t>(keyCode), HotkeyConfiguration::kOption, label};
            stored = hotkey.encoded();
            env.defaults->set(HotkeyConfiguration::kDefaultsKey, stored);
        }
        auto dialog = DelaySettingsDialog::create(*env.defaults, {});
        QCOMPARE(dialog->findChild<QLabel*>("hotkey")->text(), shown);
        // Compares the encoded bytes, so even a rewrite of the hotkey with another label would
        // fail.
        if (keyCode >= 0) QCOMPARE(env.defaults->dataValue(HotkeyConfiguration::kDefaultsKey), std::optional(stored));
    }

    void presetMovesTheSliderAndCancelStoresNothing() {
        TestEnvironment env;
        int completions = 0;
        auto dialog = DelaySettingsDialog::create(*env.defaults, [&](double) { ++completions; });
        dialog->findChild<QPushButton*>("preset Slow")->click();
        QCOMPARE(dialog->findChild<QLabel*>("delayValue")->text(), QStringLiteral("1.0 seconds"));
        dialog->findChild<QPushButton*>("cancel")->click();
        QCOMPARE(completions, 0);
        QVERIFY(!env.defaults->containsStored(DelaySettingsDialog::kDelayKey));
    }

    void saveStoresTheUnroundedDelayThenConfirms() {
        TestEnvironment env;
        RecordingAlerts alerts;
        QStringList order;
        // The callback notes how many alerts exist at the moment it runs; 0 there proves it ran
        // before the confirmation was presented.
        auto dialog = DelaySettingsDialog::create(
            *env.defaults, [&](double v) { order << QString::number(v) + " confirmations " + QString::number(alerts.shown.size()); },
            &alerts);
        auto* slider = dialog->findChild<QSlider*>("delaySlider");
        // Slider positions count steps from 0.1 seconds, so 0.4375 lies 0.3375 seconds' worth of
        // steps above the start. Rounding matters because a product just below a whole number
        // would be cut to the step beneath, and the exact comparison with 0.4375 below would fail.
        slider->setValue(static_cast<int>(std::lround((0.4375 - 0.1) * DelaySettingsDialog::kStepsPerSecond)));  // between two marks
        QCOMPARE(dialog->findChild<QLabel*>("delayValue")->text(), QStringLiteral("0.4 seconds"));
        dialog->findChild<QPushButton*>("save")->click();
        QCOMPARE(env.defaults->doubleValue(DelaySettingsDialog::kDelayKey), std::optional<double>(0.4375));
        // The completion comes before the confirmation.
        QCOMPARE(order, QStringList{"0.4375 confirmations 0"});
        // The alert shows one decimal, as the label does, while the defaults and the callback get
        // the full 0.4375.
        QCOMPARE(alerts.shown, QStringList{"Delay Updated | Long press delay set to 0.4 seconds"});
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    void rendersTheDialog() {
        TestEnvironment env;
        auto dialog = DelaySettingsDialog::create(*env.defaults, {});
        dialog->adjustSize();
        dialog->show();
        // The window must be on screen before its contents are examined and saved as a picture.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // An empty list means no problems. The delay and hotkey texts are those of an environment
        // with nothing stored. A failure returns here, so no picture is saved.
        QCOMPARE(screen_shot::problems(dialog.get(), {"Long Press Delay Settings",
                                                      "Set how long to hold your hotkey before recording starts:",
                                                      "Hotkey: Right Control", "Delay Duration:", "0.5 seconds", "Fast",
                                                      "Normal", "Slow", "Very Slow", "Save", "Cancel",
                                                      "Shorter delays are more responsive but may trigger accidentally.\n"
                                                      "Longer delays prevent accidental recordings."}),
                 QStringList{});
        screen_shot::save(dialog.get(), "statusbar", "DelaySettingsDialog");
        dialog->close();
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
WT_TEST(TestDelaySettingsDialog)
#include "TestDelaySettingsDialog.moc"
