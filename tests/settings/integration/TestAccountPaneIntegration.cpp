// The Account pane on the test desktop: a token typed through XTest and verified
// with the stand-in, kept in the real keyring; and a masked token that no copy or
// selection puts on the clipboard or the primary selection.
#include "account/AccountRig.h"
#include "history/StatsManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "settings/AccountTokenField.h"
#include "settings/MyAccountSettingsView.h"
#include "settings/SettingsViewState.h"
#include "support/EventDrain.h"
#include "support/FakeWorkspace.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {
// Drives the Account settings pane on a live X desktop. DesktopPane wires the pane and an
// APITokenService to a test rig and a keychain store, xdotool sends the keys, and xclip processes
// read or own the selections from outside the program. Waits spin this process's event loop,
// because the pane, the keychain callbacks and Qt's own selection serving depend on it. Both tests
// need focusField to succeed before they type, since XTest keys go to whichever window holds the
// focus.
const QString kService = QStringLiteral("com.wispertail.app.itest.accountpane");

// Turns a callback-style call into a blocking one by spinning the event loop until the callback
// stores a result or 20 seconds pass. A timeout yields a default-built R, so it reads the same as
// a default result.
template <typename R, typename Call>
R await(Call call) {
    std::optional<R> result;
    call([&](R r) { result = std::move(r); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
    return result.value_or(R{});
}

// xdotool, by its exit status.
bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

// What the selection holds now, read by another client; our loop serves it when we own it.
QString selection(const QString& which) {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", which});
    // Failures come back as if they were the selection's content, so a comparison fails and prints
    // the cause.
    if (!xclip.waitForStarted(5000)) return "<xclip did not start>";
    // A blocking waitForFinished would stop our loop; if this program owned the selection, xclip
    // would then wait for an answer that could not come.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) return "<xclip hung>";
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another client owning a selection with `text` until something else takes it.
struct SelectionOwner {
    SelectionOwner(const QString& which, const QByteArray& text) {
        // With -quiet xclip stays in the foreground and exits once it loses the selection, so the
        // process state tells whether it still owns it.
        process.start("xclip", {"-quiet", "-selection", which, "-i"});
        if (process.waitForStarted(5000)) {
            process.write(text);
            // xclip reads its input to the end before it claims the selection, so the channel must
            // be closed.
            process.closeWriteChannel();
        }
    }
    ~SelectionOwner() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// Members stand in order of dependency: the pane is declared last and so destroyed first, while
// the state, service, keyring and rig it uses still exist.
struct DesktopPane {
    DesktopPane() {
        APITokenService::Dependencies t;
        t.defaults = rig.env.defaults.get();
        t.secrets = &keyring;
        t.clock = &rig.env.clock;
        t.accounts = rig.accounts.get();
        t.dictionary = &rig.dictionary;
        t.history = rig.history.get();
        t.context = &rig.context;
        t.actions = &rig.actions;
        t.notifications = &rig.notifications;
        tokens = std::make_unique<APITokenService>(t);
        MyAccountSettingsView::Dependencies d;
        d.accounts = rig.accounts.get();
        d.tokens = tokens.get();
        d.clock = &rig.env.clock;
        d.defaults = rig.env.defaults.get();
        d.workspace = &workspace;
        d.stats = &stats;
        AccountPaneArguments a;
        a.apiToken = state.apiTokenBinding();
        pane = std::make_unique<MyAccountSettingsView>(a, d);
        pane->setWindowTitle("Account pane under test");
        pane->resize(640, 560);
        pane->show();
    }
    // Runs before any member is destroyed, so the keyring store can still remove the token that a
    // test left there.
    ~DesktopPane() {
        (void)await<SecretStore::WriteResult>(
            [&](auto done) { keyring.remove(APITokenService::kSecretAccount, nullptr, done); });
    }
    // Our window in front with the token field focused, so XTest keys reach it.
    bool focusField() {
        if (!QTest::qWaitForWindowExposed(pane.get(), 10000)) return false;
        if (!xdotool({"windowactivate", "--sync", QString::number(pane->winId())})) return false;
        pane->tokenField()->setFocus(Qt::OtherFocusReason);
        // Qt reports a focus widget only while one of its windows is active, so this waits for the
        // activation as well as for the field.
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == pane->tokenField(); }, 10000);
    }
    // Keys through XTest, then until our loop has taken them in.
    bool keys(const QStringList& args) {
        if (!xdotool(QStringList{"key", "--clearmodifiers"} + args)) return false;
        // A zero exit from xdotool says only that the keys were sent; without the drain a caller
        // could check the pane too early.
        return testing_support::drainPostedEvents();
    }
    bool type(const QString& text) {
        if (!xdotool({"type", "--delay", "30", text})) return false;
        return QTest::qWaitFor([&] { return pane->tokenField()->text().endsWith(text); }, 10000);
    }

    AccountRig rig;
    KeychainSecretStore keyring{kService};
    std::unique_ptr<APITokenService> tokens;
    SettingsViewState state;
    FakeWorkspace workspace;
    StatsManager stats{*rig.env.defaults, rig.notifications};
    std::unique_ptr<MyAccountSettingsView> pane;
};
}  // namespace

class TestAccountPaneIntegration : public QObject {
    Q_OBJECT
private slots:
    void aTypedTokenIsVerifiedAndKept() {
        DesktopPane p;
        QVERIFY(p.focusField());
        QVERIFY(p.type("wt-1"));
        // The pane writes through the binding it was given, so the token must show up in the
        // shared state and not just in the widget.
        QCOMPARE(p.state.apiToken().reveal(), QString("wt-1"));
        QTest::mouseClick(p.pane->verifyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.pane->verificationMessage(), MyAccountSettingsView::kSuccessMessage, 20000);
        QCOMPARE(int(p.pane->tokenState()), int(MyAccountSettingsView::TokenState::verified));
        const QList<localservice::RecordedRequest> sent = p.rig.service.requests("POST", "/api/user");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer wt-1"));
        // A stored token is reported as no value and a failure as its reason, so the start value
        // has to differ from both. While it reads "not answered" the wait goes on; an empty
        // optional ends it and passes, and another text ends it and fails with that text.
        std::optional<QString> notKept = QString("not answered");
        p.tokens->whenTokenStored(nullptr, [&](const std::optional<QString>& why) { notKept = why; });
        QTRY_VERIFY_WITH_TIMEOUT(!notKept || *notKept != "not answered", 20000);
        QVERIFY2(!notKept, qPrintable(notKept.value_or(QString())));
        // Reads the keyring directly, so a copy held in the token service's memory cannot satisfy
        // the check.
        const auto read = await<SecretStore::ReadResult>(
            [&](auto done) { p.keyring.read(APITokenService::kSecretAccount, nullptr, done); });
        QVERIFY2(read.ok(), qPrintable(read.message));
        QCOMPARE(read.secret.value_or(Secret()).reveal(), QString("wt-1"));
    }

    // Masked: select all, copy, cut and a keyboard selection leave both selections with their owners.
    // Shown: Ctrl+C copies the token.
    void aMaskedTokenNeverReachesTheSelections() {
        DesktopPane p;
        QVERIFY(p.focusField());
        QVERIFY(p.type("wt-q7Zx9Kp2"));
        SelectionOwner clipboard("clipboard", "clipboard before");
        SelectionOwner primary("primary", "primary before");
        // xclip claims a selection some time after it starts, so both texts must be readable
        // before the keys are sent.
        QTRY_COMPARE_WITH_TIMEOUT(selection("clipboard"), QString("clipboard before"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(selection("primary"), QString("primary before"), 10000);
        // End and two shift+Left select the last two characters, which would normally set the
        // primary selection; ctrl+Insert is the second copy shortcut.
        QVERIFY(p.keys({"ctrl+a", "ctrl+c", "ctrl+x", "End", "shift+Left", "shift+Left", "ctrl+Insert"}));
        // An unchanged text shows that ctrl+x removed nothing from the masked field.
        QCOMPARE(p.pane->tokenField()->text(), QString("wt-q7Zx9Kp2"));
        QCOMPARE(selection("clipboard"), QString("clipboard before"));
        QCOMPARE(selection("primary"), QString("primary before"));
        // Stronger than comparing content: an owner that had lost its selection even briefly would
        // have exited.
        QCOMPARE(clipboard.process.state(), QProcess::Running);
        QCOMPARE(primary.process.state(), QProcess::Running);

        QTest::mouseClick(p.pane->eyeButton(), Qt::LeftButton);
        QCOMPARE(p.pane->tokenField()->echoMode(), QLineEdit::Normal);
        // The click went to another widget, so the field is given the focus again.
        QVERIFY(p.focusField());
        QVERIFY(p.keys({"ctrl+a", "ctrl+c"}));
        // Also the counter-check for the masked half: these same keys do reach the field, and
        // xclip does see a copy made there.
        QTRY_COMPARE_WITH_TIMEOUT(selection("clipboard"), QString("wt-q7Zx9Kp2"), 10000);
    }
};

WT_TEST(TestAccountPaneIntegration)
#include "TestAccountPaneIntegration.moc"
