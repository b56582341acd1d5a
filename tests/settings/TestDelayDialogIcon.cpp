// The delay dialog carries the alert's timer icon, drawn from the program's own symbol.
#include "app/SymbolIcons.h"
#include "settings/DelaySettingsDialog.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

class TestDelayDialogIcon : public QObject {
    Q_OBJECT
private slots:
    // env comes first because the dialog reads its defaults, and create() hands back an owned
    // dialog that is never shown here.
    void showsTheTimerAt64() {
        TestEnvironment env;
        auto dialog = DelaySettingsDialog::create(*env.defaults, {});
        auto* icon = dialog->findChild<QLabel*>("alertIcon");
        QVERIFY(icon);
        QCOMPARE(icon->accessibleName(), QStringLiteral("Timer"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Long Press Delay Settings"));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog->windowFlags().testFlag(Qt::CustomizeWindowHint));
        // The size is checked in device-independent units, so 64 by 64 also holds on a screen of
        // ratio 2, where the pixmap has 128 by 128 pixels.
        const QPixmap shown = icon->pixmap();
        QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(64, 64));
        QCOMPARE(SymbolIcons::source(QStringLiteral("timer")), SymbolIcons::Source::bundled);
        // The reference takes the dialog's own text colour and the pixmap's own ratio, as either
        // would change the pixels. Both sides are then brought to one format, because images in
        // different formats compare unequal.
        const QImage timer = SymbolIcons::image(QStringLiteral("timer"), 64,
                                                dialog->palette().color(QPalette::WindowText), shown.devicePixelRatio());
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 timer.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

WT_TEST(TestDelayDialogIcon)
#include "TestDelayDialogIcon.moc"
