#include "catalogs/AIKeyValidationService.h"
#include "catalogs/StyleManager.h"
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/X11Workspace.h"
#include "settings/AppSelectionView.h"
#include "settings/StyleSelectionWindow.h"
#include "platform/Platform.h"
#include "platform/linux/QtScreenGeometry.h"
#include "settings/StylesSettingsView.h"
#include "support/ManualClock.h"
#include "support/OtherXClient.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// X keycodes of the test desktop's default keymap (evdev, pc105, us).
constexpr std::uint8_t kDown = 116;
constexpr std::uint8_t kReturn = 36;

QString propertyOf(quint32 window, const QString& name) {
    QProcess p;
    p.start("xprop", {"-id", QString::number(window), name});
    if (!p.waitForFinished(10000)) return {};
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

QStringList wmClassOf(quint32 window) {
    QProcess p;
    p.start("xprop", {"-id", QString::number(window), "WM_CLASS"});
    if (!p.waitForFinished(10000)) return {};
    QStringList parts;
    const QRegularExpression quoted("\"([^\"]*)\"");
    for (auto it = quoted.globalMatch(QString::fromLatin1(p.readAllStandardOutput())); it.hasNext();)
        parts << it.next().captured(1);
    return parts;
}

bool writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}
}  // namespace

// Inside the private desktop: a real window manager, XTest and the keyring.
class TestStylesIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    // A running application with its entry installed: both picker rows give the
    // recorder's id, and the rule made from it is the one the dictation finds.
    void pickedApplicationIsTheRecordersApplication() {
        TextFieldApp app;
        QVERIFY(app.start());
        const QString cls = wmClassOf(app.window()).value(1);
        QVERIFY(!cls.isEmpty());
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY2(dataHome.startsWith("/tmp/"), "expects the private desktop's data folder");
        const QString entry = dataHome + "/applications/org.example.SampleEditor.desktop";
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Sample Editor\n"
                                 "Exec=/nonexistent/sample-editor %F\nStartupWMClass=" + cls + "\n"));
        ApplicationIdentity identity;
        X11Workspace workspace(identity);
        QVERIFY(app.activate());
        QTRY_VERIFY(workspace.frontmostApplication() && workspace.frontmostApplication()->window == app.window());
        const QString recorderId = workspace.frontmostApplication()->bundleIdentifier;
        QCOMPARE(recorderId, QString("org.example.SampleEditor"));

        TestEnvironment env;
        StyleManager styles({env.defaults.get(), nullptr, nullptr, false});
        QStringList picked;
        for (const auto kind : {AppSelectionView::Kind::running, AppSelectionView::Kind::installed}) {
            AppSelectionView picker(&workspace, [&](const QString& name, const QString& id) { picked << name + "|" + id; });
            picker.show();
            QTRY_VERIFY_WITH_TIMEOUT(picker.installedLoaded(), 15000);
            QVERIFY2(picker.clickRow(kind, "Sample Editor"), qPrintable(picker.shownRows(kind).join(", ")));
        }
        QCOMPARE(picked, (QStringList{"Sample Editor|org.example.SampleEditor", "Sample Editor|org.example.SampleEditor"}));

        AppStylesView rules(&styles, &workspace);
        rules.addApplication("Sample Editor", recorderId);
        // The application the recorder named above: the focus has moved on since (the pickers).
        const auto resolved = styles.resolveStyle(recorderId, ProcessingMode::transcribeOnly);
        QVERIFY(resolved);
        QCOMPARE(resolved->name, QString("Professional Email"));
        QFile::remove(entry);
    }

    // Keys typed on the desktop reach the popup: it takes the focus when shown.
    void xtestKeysReachThePopup() {
        StyleManager styles;
        Style a, b, c;
        a.id = QUuid::createUuid(), a.name = "A", a.instruction = "a";
        b.id = QUuid::createUuid(), b.name = "B", b.instruction = "b", b.isDefault = true;
        c.id = QUuid::createUuid(), c.name = "C", c.instruction = "c";
        styles.setStyles({a, b, c});
        QtScreenGeometry geometry;  // the desktop's own window manager hints
        const Platform before = Platform::shared();
        Platform withGeometry = before;
        withGeometry.screenGeometry = &geometry;
        Platform::install(withGeometry);
        auto restore = qScopeGuard([&] { Platform::install(before); });
        StyleSelectionWindow popup(&styles);
        QStringList chosen;
        popup.show(QPoint(100, 100), [&](const Style& s) { chosen << s.name; });
        QTRY_VERIFY_WITH_TIMEOUT(popup.isActiveWindow(), 10000);
        // On every desktop, as the window manager reads it.
        QCOMPARE(propertyOf(static_cast<quint32>(popup.winId()), "_NET_WM_DESKTOP"),
                 QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
        OtherXClient keyboard;
        QVERIFY(keyboard.ok());
        keyboard.tap({kDown});
        keyboard.tap({kReturn});
        QTRY_COMPARE(chosen, QStringList{"C"});
        QVERIFY(!popup.isVisible());
    }

    // A key stored through the keychain comes back for a fresh service.
    void keyInTheKeyringRestores() {
        TestEnvironment env;
        KeychainSecretStore store(QStringLiteral("com.wispertail.app.test"));
        AIKeyValidationService keys(AIKeyValidationService::Dependencies{&store, &env.clock, env.defaults.get()});
        keys.saveAPIKey(Secret("sk-restored-1234567890"), "openai");
        // A fresh service (a later launch) has only the keyring to ask; the write may still be under way.
        std::optional<QString> loaded;
        QVERIFY(QTest::qWaitFor(
            [&] {
                AIKeyValidationService fresh(AIKeyValidationService::Dependencies{&store, &env.clock, env.defaults.get()});
                std::optional<QString> got;
                fresh.loadAPIKey("openai", nullptr, [&](Secret key) { got = key.reveal(); });
                if (!QTest::qWaitFor([&] { return got.has_value(); }, 5000)) return false;
                loaded = got;
                return *got == QString("sk-restored-1234567890");
            },
            15000));
        QCOMPARE(*loaded, QString("sk-restored-1234567890"));
    }
};

WT_TEST(TestStylesIntegration)
#include "TestStylesIntegration.moc"
