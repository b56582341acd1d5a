#include "account/AccountRig.h"
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "history/StatsManager.h"
#include "settings/AccountPaneParts.h"
#include "settings/AccountTokenField.h"
#include "settings/MyAccountSettingsView.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewState.h"
#include "support/GermanInterface.h"
#include "support/StandInPane.h"
#include "support/EventDrain.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <algorithm>
#include <ctime>
#include <memory>

using localservice::ScriptedReply;
using State = MyAccountSettingsView::TokenState;

namespace {
// The account record the screens and the figures show.
QByteArray mariaRecord(qint64 transcriptions = 1234, qint64 words = 1234, const QString& createdAt =
                                                                             "2024-03-05T10:15:30.000+0000",
                       const QString& name = "Maria Example") {
    // 22320 seconds are 6 hours (21600) and 12 minutes (720). The "formatted" and "display" texts
    // differ on purpose of telling them apart: the pane is expected to show "6h 12m".
    const QJsonObject timeSaved{{"seconds", 22320}, {"formatted", "6h 12m"}, {"display", "6 hours"}};
    const QJsonObject all{{"transcriptions", transcriptions}, {"words_used", words},
                          {"time_saved_in_seconds", 22320}, {"time_saved", timeSaved}};
    const QJsonObject user{{"uuid", "u-maria"}, {"name", name}, {"email", "maria@example.com"},
                           {"created_at", createdAt}};
    return QJsonDocument(QJsonObject{{"user", user}, {"usage", QJsonObject{{"all_time", all}}},
                                     {"reverb", QJsonObject{{"status", true}}}})
        .toJson(QJsonDocument::Compact);
}

// The decoder returns a variant. std::get throws when it holds anything but a response, so a
// malformed test record stops the test at once and does not pass as an empty account.
UserAccountResponse decoded(const QByteArray& json) {
    auto result = UserAccountResponse::decode(json);
    return std::get<UserAccountResponse>(result);
}

// The pane on the account services of a stand-in, its token bound to a settings state.
struct PaneRig {
    // The dependencies are kept as a member after the first build, because several tests build
    // further panes from them, either through `build` or inside a settings window. They hold plain
    // pointers into the rig, and the dashboard function captures it, so no pane may outlive the
    // rig.
    PaneRig() {
        MyAccountSettingsView::Dependencies d;
        d.accounts = account.accounts.get();
        d.tokens = account.tokens.get();
        d.clock = &account.env.clock;
        d.defaults = account.env.defaults.get();
        d.workspace = &workspace;
        d.stats = &stats;
        d.openDashboard = [this] { ++dashboards; };
        dependencies = d;
        build();
    }
    // Can be called again to replace the pane. The new one is bound to the same state and
    // therefore starts with whatever token the state holds, which is how a test opens a pane on an
    // already stored token.
    void build() {
        AccountPaneArguments a;
        a.apiToken = state.apiTokenBinding();
        pane = std::make_unique<MyAccountSettingsView>(a, dependencies);
        pane->resize(600, 900);
        pane->show();
    }
    AccountTokenField* field() const { return pane->tokenField(); }
    // Keys go to the field at its caret, so a second call adds to the first: "wt-1" and then "x"
    // give "wt-1x". Text that is selected would be replaced instead.
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    // Signs the account service in with `token`, as a verification elsewhere would.
    void holdAccount(const QString& token, const QByteArray& record = mariaRecord()) {
        // The field and the settings state are left alone. The pane becomes verified only if its
        // text equals this token.
        account.accounts->setVerified(Secret(token), decoded(record));
    }
    // A failed QVERIFY leaves this helper and not the calling test, which then goes on without the
    // click.
    void clickVerify() {
        QVERIFY(pane->verifyButton()->isVisible());
        QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
    }
    // Both conditions are needed: the service must be finished and the pane must have shown its
    // message. A line left from an earlier run would satisfy the second one, so the wait relies on
    // a new verification clearing the old line. The limit of 10 seconds is real time and has
    // nothing to do with the rig's clock.
    bool waitForLine() {
        return QTest::qWaitFor([&] { return !account.tokens->isValidating() && !pane->verificationMessage().isEmpty(); },
                               10000);
    }
    // Visibility is asked relative to the pane, so the answer does not depend on the pane's own
    // window being shown. A name that matches no widget counts as not visible, which means a
    // misspelt name would pass a check for absence.
    bool visible(const char* name) const {
        auto* w = pane->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(pane.get());
    }
    // A service text may be cut short on screen, so its full text is returned; other labels give
    // what they display. A missing label gives an empty string, since the cast of a null pointer
    // stays null.
    QString labelText(const char* name) const {
        auto* l = pane->findChild<QLabel*>(QString::fromLatin1(name));
        if (auto* s = dynamic_cast<AccountPaneParts::ServiceText*>(l)) return s->fullText();
        return l ? l->text() : QString();
    }
    bool hasVisibleText(const QString& text) const {
        // Several labels can carry the same text, one of them hidden, so the search goes on until
        // a visible one is found. The whole text must match.
        for (QLabel* l : pane->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(pane.get())) return true;
        return false;
    }
    // The cast is unchecked: the pane's token box has to be a `TintedBox`.
    AccountPaneParts::TintedBox* box() const { return static_cast<AccountPaneParts::TintedBox*>(pane->tokenBox()); }

    // The order of these members is part of the design. `stats` is built from the account rig's
    // defaults and notifications, so `account` must come first. The pane comes last and is
    // destroyed first, while the state, workspace and services it refers to are still alive.
    AccountRig account;
    SettingsViewState state;
    FakeWorkspace workspace;
    StatsManager stats{*account.env.defaults, account.notifications};
    int dashboards = 0;
    MyAccountSettingsView::Dependencies dependencies;
    std::unique_ptr<MyAccountSettingsView> pane;
};

// TZ for the life of the object.
struct ZoneFor {
    // The old value and whether there was one are read in the initializers, before the variable is
    // overwritten. tzset makes the C library take up the new zone, which setting the variable
    // alone does not guarantee.
    explicit ZoneFor(const QByteArray& zone) : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneFor() {
        // An unset TZ and an empty one mean different things, so the flag decides between putting
        // back a value and removing the variable. Being in the destructor, this also runs when a
        // failed comparison leaves the test early.
        if (had_) qputenv("TZ", before_);
        else qunsetenv("TZ");
        tzset();
    }
    QByteArray before_;
    bool had_;
};

QString joined(const QStringList& l) { return l.join("; "); }

using testing_support::German;
using testing_support::stringsTable;
using Table = testing_support::StringsTable;

// The texts `window` shows and tells: labels, buttons, tooltips, the sidebar's names, the title.
QStringList shownTexts(SettingsView& window) {
    QStringList out{window.title()};
    for (const SettingsSidebar::Row& row : window.sidebar()->rows()) out << row.text;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Hidden widgets are skipped: their texts are not on screen and may belong to another
        // state of the pane.
        if (!w->isVisibleTo(&window)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        // A placeholder is visible only while the field is empty. Typed text is not collected, as
        // it is the user's and needs no translation.
        if (auto* f = qobject_cast<QLineEdit*>(w); f && f->text().isEmpty()) out << f->placeholderText();
        const QString tip = w->toolTip();
        // A rich tooltip is reduced to its plain text, so that tags such as "<qt>" are not
        // mistaken for untranslated words. Accessible names are included because screen readers
        // speak them.
        out << (Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip) << w->accessibleName();
    }
    QStringList texts;
    for (const QString& t : out)
        if (!t.trimmed().isEmpty()) texts << t.trimmed();
    texts.removeDuplicates();
    return texts;
}

// Empty when every text shown is a German one of the keys looked up (a "%1" standing for
// data) or the account's own data; else the English or raw ones.
QStringList untranslated(const QStringList& shown, const QSet<QString>& keys, const QSet<QString>& data) {
    const Table de = stringsTable(QStringLiteral("de"));
    QSet<QString> english;
    QList<QRegularExpression> german;
    for (const QString& key : keys) {
        const QString g = de.value(key);
        // A key whose German text is the same word is not counted as English, or a correct
        // translation would be reported. A key missing from the table gives an empty text, differs
        // from its key and so is counted as English; it gets no pattern.
        if (g != key) english << key;
        if (g.isEmpty()) continue;
        QString pattern = QRegularExpression::escape(g);
        // Escaping puts a backslash before the percent sign, so the search accepts "%1" with or
        // without one. "Version %1" becomes a pattern that accepts "Version 2.4" but not "Version"
        // alone. The anchors added below make the whole text match, not just a part.
        pattern.replace(QRegularExpression(QStringLiteral("\\\\?%1")), QStringLiteral(".+"));
        german << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    }
    // Figures and punctuation without a single letter, such as "1,234", need no translation.
    static const QRegularExpression noWords(QStringLiteral("^[^\\p{L}]*$"));
    QStringList wrong;
    for (const QString& text : shown) {
        if (data.contains(text) || noWords.match(text).hasMatch()) continue;
        // Checked before the patterns, because a broad one made from "%1" could also match an
        // English text and hide it.
        if (english.contains(text)) {
            wrong << QStringLiteral("English: \"%1\"").arg(text);
            continue;
        }
        const bool fromTable = std::any_of(german.cbegin(), german.cend(),
                                           [&](const QRegularExpression& g) { return g.match(text).hasMatch(); });
        if (!fromTable) wrong << QStringLiteral("not from the table: \"%1\"").arg(text);
    }
    return wrong;
}
}  // namespace

class TestAccountSettingsView : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test row. Grouping such as "1,234" and month names such as "Mar" depend on
    // the default locale, which other tests change, so each row starts again from US English.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The "API Configuration" section by the token text and whether the service holds that token.
    void decisionTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("verifiedToken");  // empty: no account held
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("border");
        QTest::addColumn<QString>("borderColor");
        QTest::addColumn<bool>("orAndGoogle");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("hint");
        // Colours are compared by name as strings, so a failing row prints both values in readable
        // form.
        const QString grey = AppColors::selectionGrey().name(), blue = AppColors::blue().name(),
                      green = AppColors::green().name();
        QTest::newRow("empty") << "" << "" << int(State::empty) << 1.0 << grey << true << false << false << false
                               << true << true;
        // An account held by the service is not enough: with an empty field the pane still asks
        // for a token.
        QTest::newRow("empty, an account held for another token")
            << "" << "wt-1" << int(State::empty) << 1.0 << grey << true << false << false << false << true << true;
        QTest::newRow("typed, nothing held") << "wt-1" << "" << int(State::unverified) << 1.0 << blue << true << true
                                             << false << true << false << true;
        // The one row where the text equals the held token. The outline doubles to 2.0, the badge
        // appears, and the sign-in button, the verify button, the warning and the hint all go.
        QTest::newRow("typed, the held token") << "wt-1" << "wt-1" << int(State::verified) << 2.0 << green << false
                                               << false << true << false << false << false;
        // Tokens are compared exactly, without trimming, so one trailing space is enough to lose
        // the verified state. The next two rows show the same for letter case and for text made of
        // blanks alone.
        QTest::newRow("a space appended is another token")
            << "wt-1 " << "wt-1" << int(State::unverified) << 1.0 << blue << true << true << false << true << false
            << true;
        QTest::newRow("case counts") << "WT-1" << "wt-1" << int(State::unverified) << 1.0 << blue << true << true
                                     << false << true << false << true;
        QTest::newRow("blanks only are a token") << "   " << "" << int(State::unverified) << 1.0 << blue << true
                                                 << true << false << true << false << true;
    }
    void decisionTable() {
        QFETCH(QString, text);
        QFETCH(QString, verifiedToken);
        QFETCH(int, state);
        QFETCH(double, border);
        QFETCH(QString, borderColor);
        QFETCH(bool, orAndGoogle);
        QFETCH(bool, verify);
        QFETCH(bool, badge);
        QFETCH(bool, warning);
        QFETCH(bool, required);
        QFETCH(bool, hint);
        PaneRig r;
        // The account is held before the text is typed, so the state seen at the end results from
        // the typing and not from a later sign-in.
        if (!verifiedToken.isEmpty()) r.holdAccount(verifiedToken);
        r.type(text);
        // Proves that the binding passes the text on unchanged; the state column would not show a
        // token altered on its way.
        QCOMPARE(r.state.apiToken().reveal(), text);
        QCOMPARE(int(r.pane->tokenState()), state);
        QCOMPARE(r.box()->outlineWidth(), border);
        QCOMPARE(r.box()->outline().name(), borderColor);
        QCOMPARE(r.visible("connectWithGoogle"), orAndGoogle);
        QCOMPARE(r.visible("verifyButton"), verify);
        QCOMPARE(r.visible("verifiedBadge"), badge);
        // Some parts are found by object name and others by their text. Checking both for the
        // missing-token notice makes sure that its container and its wording appear and vanish
        // together.
        QCOMPARE(r.hasVisibleText("Token requires verification"), warning);
        QCOMPARE(r.visible("tokenRequired"), required);
        QCOMPARE(r.hasVisibleText("Token Required"), required);
        QCOMPARE(r.hasVisibleText("• Recording disabled"), required);
        QCOMPARE(r.visible("dashboardButton"), hint);
        QCOMPARE(r.hasVisibleText("Get your API token from the"), hint);
        if (verify) QCOMPARE(r.pane->verifyButton()->text(), QString("Verify Token"));
        if (badge) QVERIFY(r.hasVisibleText("Verified"));
        QCOMPARE(r.field()->placeholderText(), QString("Enter your API token"));
        QCOMPARE(r.field()->echoMode(), QLineEdit::Password);
    }

    // A slow acceptance: validating, then verified with the green line, which goes at 3.0 s and not before.
    void acceptedAfterASlowReply() {
        PaneRig r;
        r.account.service.setAccountRecord(mariaRecord());
        ScriptedReply slow = ScriptedReply::json(200, mariaRecord());
        // One second leaves time to look at the validating state below before the reply comes in.
        slow.delayMs = 1000;
        r.account.service.enqueue("POST", "/api/user", slow);
        r.type("wt-1");
        r.clickVerify();
        // Read right after the click: validation begins inside the click and needs no event loop
        // to show.
        QVERIFY(r.account.tokens->isValidating());
        QCOMPARE(r.pane->verifyButton()->text(), QString("Verifying..."));
        QVERIFY(!r.pane->verifyButton()->isEnabled());
        QTest::mouseClick(r.pane->verifyButton(), Qt::LeftButton);  // not clickable: no second request
        QVERIFY(r.waitForLine());
        QCOMPARE(r.account.service.requests("POST", "/api/user").size(), 1);
        QCOMPARE(r.account.service.requests("POST", "/api/user").first().header("Authorization"),
                 QByteArray("Bearer wt-1"));
        QCOMPARE(r.pane->verificationMessage(), QString("Token validated and data synced successfully!"));
        QVERIFY(!r.pane->isError());
        QCOMPARE(int(r.pane->tokenState()), int(State::verified));
        QVERIFY(r.visible("verifiedBadge"));
        QCOMPARE(r.box()->outlineWidth(), 2.0);
        QCOMPARE(r.labelText("accountName"), QString("Maria Example"));
        // The rig's clock moves only when told, so the limit can be tested exactly: 2900 ms keeps
        // the line, and another 100 ms makes 3000 and removes it. The message is emptied together
        // with the widget.
        r.account.env.clock.advance(2900);
        QVERIFY(r.visible("verificationLine"));
        r.account.env.clock.advance(100);
        QVERIFY(!r.visible("verificationLine"));
        QCOMPARE(r.pane->verificationMessage(), QString());
    }

    // Failures stay in red; a success timer still pending clears only its own line, never a later failure.
    void failuresStay_data() {
        // A refused token and a failing server get different wording, and the second one includes
        // the status code.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << "Invalid or expired API token";
        QTest::newRow("503") << 503 << "Server error (503). Please try again later";
    }
    void failuresStay() {
        QFETCH(int, status);
        QFETCH(QString, message);
        PaneRig r;
        // The first verification succeeds so that a success timer is running when the failure
        // arrives; without it the test could not show that the timer leaves the later message
        // alone.
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(200, mariaRecord()));
        r.type("wt-1");
        r.clickVerify();
        QVERIFY(r.waitForLine());
        QVERIFY(!r.pane->isError());
        // One of the timer's three seconds has passed, so two are left when the failure is shown.
        r.account.env.clock.advance(1000);
        // Another token, refused, while the success line's timer still runs.
        QVERIFY(!r.field()->hasSelectedText());  // the hidden button's focus went on without selecting the token
        // The added character makes the text differ from the held token, which brings the verify
        // button back for the second click.
        r.type("x");
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(status, "{\"error\":\"no\"}"));
        r.clickVerify();
        QVERIFY(r.pane->verificationMessage().isEmpty());  // a new verification hides the old line at once
        QVERIFY(r.waitForLine());
        QCOMPARE(r.pane->verificationMessage(), message);
        QVERIFY(r.pane->isError());
        QCOMPARE(r.labelText("verificationLine"), message);
        // A minute goes far past the two seconds left on the success timer, and the failure is
        // still there: a failure has no time limit of its own.
        r.account.env.clock.advance(60'000);
        QCOMPARE(r.pane->verificationMessage(), message);
        QVERIFY(r.visible("verificationLine"));
        QCOMPARE(r.field()->text(), QString("wt-1x"));
        QVERIFY(r.visible("verifyButton"));
        // An edit makes the line stale: it goes.
        r.type("y");
        QVERIFY(r.pane->verificationMessage().isEmpty());
        QVERIFY(!r.visible("verificationLine"));
    }

    // The content loads the stored token only once it is shown, after it built the pane: the pane follows,
    // at once verified and masked; shown in clear, it is masked again when the window closes.
    void theStoredTokenAtEveryOpening() {
        PaneRig r;
        // The service already holds the token that `currentToken` returns, so the pane can be
        // verified without a request.
        r.holdAccount("wt-stored");
        SettingsView::Dependencies d;
        d.defaults = r.account.env.defaults.get();
        d.clock = &r.account.env.clock;
        d.currentToken = [] { return std::optional<Secret>(Secret(QStringLiteral("wt-stored"))); };
        d.buildPane = [&r](const QString& name, const SettingsPaneContext& context) -> QWidget* {
            if (name != "Account") return testing_support::standInPane(name);
            return new MyAccountSettingsView(accountPaneArguments(context), r.dependencies);
        };
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(800, 600);
        auto* pane = qobject_cast<MyAccountSettingsView*>(view.currentPane());
        QVERIFY(pane);
        auto shows = [pane](const char* name) {
            auto* w = pane->findChild<QWidget*>(QString::fromLatin1(name));
            return w && w->isVisibleTo(pane);
        };
        // The first round leaves the token in clear, and the second finds it masked in the same
        // pane object. One round alone could not show this, since a new pane starts masked anyway.
        for (int opening = 0; opening < 2; ++opening) {
            view.show();
            // Appearing and disappearing are reported by hand here in addition to showing and
            // hiding the window.
            view.contentDidAppear();
            QCOMPARE(view.currentPane(), pane);
            QCOMPARE(pane->tokenField()->text(), QString("wt-stored"));
            QCOMPARE(pane->tokenField()->echoMode(), QLineEdit::Password);
            QCOMPARE(pane->tokenState(), State::verified);
            QVERIFY(shows("verifiedBadge"));
            QVERIFY(!shows("tokenRequired"));
            QTest::mouseClick(pane->eyeButton(), Qt::LeftButton);
            QCOMPARE(pane->tokenField()->echoMode(), QLineEdit::Normal);
            view.hide();
            view.contentDidDisappear();
        }
    }

    // The text goes to the service exactly as typed, blanks too.
    void blanksReachTheServiceUnchanged() {
        PaneRig r;
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(401, "{}"));
        r.type("   ");
        r.clickVerify();
        QVERIFY(r.waitForLine());
        QCOMPARE(r.account.service.requests("POST", "/api/user").size(), 1);
        // HTTP reads a header value without its outer blanks; what was sent is in the head as received.
        QVERIFY(r.account.service.requests("POST", "/api/user").first().head.toLower().contains(
            "\r\nauthorization: bearer    \r\n"));
    }

    // Editing a verified token unverifies it at once; typing it back restores the badge.
    void aSpaceAppendedAndDeleted() {
        PaneRig r;
        r.holdAccount("wt-1");
        // The state is filled before the pane is rebuilt, so the new pane opens on a token that is
        // already verified.
        r.state.setApiToken(Secret("wt-1"));
        r.build();
        QCOMPARE(r.field()->text(), QString("wt-1"));
        QVERIFY(r.visible("verifiedBadge"));
        r.field()->setFocus();
        // Moves the caret to the end without selecting. With the text selected, the space would
        // replace the token instead of being added to it.
        r.field()->end(false);
        QTest::keyClick(r.field(), Qt::Key_Space);
        QVERIFY(r.visible("verifyButton"));
        QVERIFY(!r.visible("verifiedBadge"));
        QTest::keyClick(r.field(), Qt::Key_Backspace);
        QVERIFY(r.visible("verifiedBadge"));
        QVERIFY(!r.visible("verifyButton"));
    }

    // Return starts nothing; the eye shows and masks; input methods are told it is secret in both forms.
    void theFieldItself() {
        PaneRig r;
        r.type("wt-1");
        QTest::keyClick(r.field(), Qt::Key_Return);
        QTest::keyClick(r.field(), Qt::Key_Enter);
        QVERIFY(!r.account.tokens->isValidating());
        QCOMPARE(r.field()->text(), QString("wt-1"));
        // The comparison masks out other hints: these three must be set, and more are allowed. It
        // is made once masked and once in clear, because changing the echo mode must not drop
        // them.
        const auto hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        QCOMPARE(r.field()->inputMethodHints() & hints, hints);
        QCOMPARE(r.pane->eyeButton()->toolTip(), QString("Show token"));
        QTest::mouseClick(r.pane->eyeButton(), Qt::LeftButton);
        QCOMPARE(r.field()->echoMode(), QLineEdit::Normal);
        // In clear the token is set in a fixed-width font at 13 pixels.
        QCOMPARE(r.field()->font().pixelSize(), 13);
        QCOMPARE(r.field()->font().family(), Typography::monospaced(13).family());
        QCOMPARE(r.field()->inputMethodHints() & hints, hints);
        QCOMPARE(r.pane->eyeButton()->toolTip(), QString("Hide token"));
        QCOMPARE(r.field()->text(), QString("wt-1"));
        // The second click must bring back the mask without touching the text or the placeholder.
        QTest::mouseClick(r.pane->eyeButton(), Qt::LeftButton);
        QCOMPARE(r.field()->echoMode(), QLineEdit::Password);
        QCOMPARE(r.field()->text(), QString("wt-1"));
        QCOMPARE(r.field()->placeholderText(), QString("Enter your API token"));
        QCOMPARE(r.account.service.requests("POST", "/api/user").size(), 0);
    }

    // Masked, nothing leaves the field: Copy and Cut are off in its menu, and Ctrl+C copies nothing.
    void maskedTextCannotBeCopied() {
        PaneRig r;
        r.type("wt-secret-7f3a");
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A known text on the clipboard makes an unwanted copy visible; an empty clipboard could
        // not be told from one that was cleared.
        clipboard->setText("before");
        r.field()->setFocus();
        QTest::keyClick(r.field(), Qt::Key_A, Qt::ControlModifier);
        // Selecting still works while masked, so the shortcuts below have something to act on and
        // are refused for another reason than an empty selection.
        QVERIFY(r.field()->hasSelectedText());
        QTest::keyClick(r.field(), Qt::Key_C, Qt::ControlModifier);
        // Cut has two effects, copying and deleting. The clipboard and the field are both compared
        // to show that neither happened.
        QTest::keyClick(r.field(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("before"));
        QCOMPARE(r.field()->text(), QString("wt-secret-7f3a"));
        // Menu texts may hold an ampersand for the shortcut letter and a key sequence after the
        // name, so the ampersand is removed and just the beginning is compared.
        const auto menuAction = [](QMenu* menu, const QString& prefix) -> QAction* {
            for (QAction* a : menu->actions())
                if (a->text().remove('&').startsWith(prefix)) return a;
            return nullptr;
        };
        {
            // The caller owns a menu created this way, hence the smart pointer. Both actions must
            // be found before they are asked whether they are enabled, as the search returns null
            // otherwise.
            std::unique_ptr<QMenu> menu(r.field()->createStandardContextMenu());
            QVERIFY(menuAction(menu.get(), "Copy") && menuAction(menu.get(), "Cut"));
            QVERIFY(!menuAction(menu.get(), "Copy")->isEnabled());
            QVERIFY(!menuAction(menu.get(), "Cut")->isEnabled());
        }
        // The counterpart: in clear the same shortcut does copy. This shows that masking is what
        // stopped it before. The clipboard is shared with other tests and is emptied afterwards.
        QTest::mouseClick(r.pane->eyeButton(), Qt::LeftButton);
        r.field()->selectAll();
        QTest::keyClick(r.field(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("wt-secret-7f3a"));
        clipboard->clear();
    }

    // The token reaches no log line, not even shortened, whatever the outcome.
    void noLogLineHoldsTheToken() {
        PaneRig r;
        // An irregular text, so that a piece of it is unlikely to occur in a log line by chance.
        // Its 15 characters give ten windows of six, starting at positions 0 to 9, and each is
        // searched for in each line.
        const QString token = "wt-q7Zx9Kp2Lm4V";
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(401, "{}"));
        r.type(token);
        r.clickVerify();
        QVERIFY(r.waitForLine());
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(200, mariaRecord()));
        // The same token is tried once refused and once accepted, because the two outcomes may log
        // different things.
        r.clickVerify();
        QVERIFY(r.waitForLine());
        QVERIFY(!r.pane->isError());
        // Without any lines the search below would pass without having looked at anything.
        QVERIFY(!r.account.logs.lines().isEmpty());
        // Nor any six characters of it in a row.
        for (const QString& line : r.account.logs.lines())
            for (qsizetype from = 0; from + 6 <= token.size(); ++from)
                QVERIFY2(!line.contains(token.mid(from, 6)), qPrintable(line));
        for (QWidget* w : r.pane->findChildren<QWidget*>()) {
            QVERIFY(!w->toolTip().contains("q7Zx9K"));
            QVERIFY(!w->accessibleName().contains("q7Zx9K"));
        }
        // Nor the settings files: the keyring keeps it.
        r.account.env.defaults->synchronize();
        // Hidden files and subfolders are included, since settings may be kept in either. The
        // settings are written out first, so that a token still waiting in memory would be found
        // on disk.
        QDirIterator files(r.account.env.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("q7Zx9K"), qPrintable(file.fileName()));
            ++read;
        }
        // Guards against an empty folder, where the loop would have checked nothing.
        QVERIFY(read > 0);
        QVERIFY(r.account.storedToken(token));
    }

    // A result that arrives after the pane is gone touches no pane; the service still applies it.
    void aLateResultOutlivesNoPane() {
        PaneRig r;
        ScriptedReply slow = ScriptedReply::json(200, mariaRecord());
        slow.delayMs = 300;
        r.account.service.enqueue("POST", "/api/user", slow);
        r.type("wt-1");
        r.clickVerify();
        // The pane is destroyed while the reply is still under way, so the result comes back to a
        // service whose pane has gone.
        r.pane.reset();
        QVERIFY(QTest::qWaitFor([&] { return !r.account.tokens->isValidating(); }, 10000));
        // Five seconds are more than the three after which a success line is cleared, so a timer
        // left behind by the pane would fire here.
        r.account.env.clock.advance(5000);
        QVERIFY(r.account.accounts->hasValidData());
    }

    // Leaving the pane and coming back: masked again, no verification line.
    void aNewPaneStartsMaskedWithoutALine() {
        PaneRig r;
        SettingsView::Dependencies d;
        d.defaults = r.account.env.defaults.get();
        d.clock = &r.account.env.clock;
        d.buildPane = [&r](const QString& name, const SettingsPaneContext& context) -> QWidget* {
            if (name != "Account") return testing_support::standInPane(name);
            return new MyAccountSettingsView(accountPaneArguments(context), r.dependencies);
        };
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(800, 600);
        view.show();
        // The pane is looked up afresh each time, because switching the sidebar item replaces it
        // and a stored pointer would then dangle.
        auto current = [&view] { return qobject_cast<MyAccountSettingsView*>(view.currentPane()); };
        QVERIFY(current());
        r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(401, "{}"));
        QTest::keyClicks(current()->tokenField(), "wt-1");
        // Shown in clear and with a failure line, the old pane differs from a new one in both
        // things compared below.
        QTest::mouseClick(current()->eyeButton(), Qt::LeftButton);
        QTest::mouseClick(current()->verifyButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !current()->verificationMessage().isEmpty(); }, 10000));
        // Going to another item and back makes the window build the pane again. The token text
        // survives because it lives in the window's state; the mask and the line belong to the
        // pane and start anew.
        view.setSelectedSidebarItem("General");
        view.setSelectedSidebarItem("Account");
        QVERIFY(current());
        QCOMPARE(current()->tokenField()->echoMode(), QLineEdit::Password);
        QCOMPARE(current()->tokenField()->text(), QString("wt-1"));
        QVERIFY(current()->verificationMessage().isEmpty());
        QVERIFY(!current()->findChild<QWidget*>("verificationLine")->isVisibleTo(current()));
    }

    // The two web pages: sign-in through the desktop when the address is a web page, the dashboard through its
    // operation.
    void webPages_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("opened");
        QTest::newRow("the service's host") << "https://api.example.org"
                                            << "https://api.example.org/auth/google?source=desktop";
        // The service address has a host but not a web scheme, so the click opens nothing. The
        // dashboard button is expected to work all the same.
        QTest::newRow("no web address: nothing") << "ftp://files.example.org" << "";
    }
    void webPages() {
        QFETCH(QString, base);
        QFETCH(QString, opened);
        PaneRig r;
        // The address is set after the pane was built, so the pane has to read it at the click.
        r.account.env.defaults->set(ServiceEndpoints::kBaseUrlKey, base);
        QTest::mouseClick(r.pane->findChild<QAbstractButton*>("connectWithGoogle"), Qt::LeftButton);
        // With nothing opened, the empty string stands in for the address, so one comparison
        // serves both rows.
        QCOMPARE(r.workspace.openedUrls().isEmpty() ? QString() : r.workspace.openedUrls().first().toString(), opened);
        QTest::mouseClick(r.pane->findChild<QToolButton*>("dashboardButton"), Qt::LeftButton);
        QCOMPARE(r.dashboards, 1);
    }

    // No browser to hand the sign-in page to: the pane says so under the button, with the
    // address to copy; a browser that opens later takes the notice away.
    void noBrowserShowsTheAddress() {
        PaneRig r;
        r.account.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "https://api.example.org");
        r.pane->show();
        r.workspace.setOpenSucceeds(false);
        auto* fallback = r.pane->findChild<QWidget*>("browserError");
        // The notice exists from the start and is hidden. isVisible, unlike the rig's own helper,
        // also requires the pane itself to be shown.
        QVERIFY(fallback && !fallback->isVisible());
        QTest::mouseClick(r.pane->findChild<QAbstractButton*>("connectWithGoogle"), Qt::LeftButton);
        // The notice is looked at after posted events have run, as the outcome of opening may
        // reach the pane through the event queue.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(fallback->isVisible());
        QCOMPARE(fallback->findChild<QLineEdit*>("signInAddress")->text(),
                 QString("https://api.example.org/auth/google?source=desktop"));
        // The same button is tried again with a working browser; success has to remove the earlier
        // notice.
        r.workspace.setOpenSucceeds(true);
        QTest::mouseClick(r.pane->findChild<QAbstractButton*>("connectWithGoogle"), Qt::LeftButton);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!fallback->isVisible());
    }

    // The month the account was made, under the zone and locale of the test.
    void memberSince_data() {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");  // "-": no line
        QTest::newRow("the pattern, +hhmm") << "2024-03-05T10:15:30.000+0000" << QByteArray("UTC") << "en_US"
                                            << "Mar 2024";
        // 10:15 at +02:00 is 08:15 in UTC, still in March; the row is about accepting the colon in
        // the offset.
        QTest::newRow("+hh:mm") << "2024-03-05T10:15:30.000+02:00" << QByteArray("UTC") << "en_US" << "Mar 2024";
        QTest::newRow("Z after the fraction") << "2024-03-05T10:15:30.000Z" << QByteArray("UTC") << "en_US"
                                              << "Mar 2024";
        // The fraction is required, and with exactly three digits: none at all and two digits both
        // leave the line out. An unreadable date gives no line instead of an error or a wrong
        // month.
        QTest::newRow("no fraction: no line") << "2024-03-05T10:15:30Z" << QByteArray("UTC") << "en_US" << "-";
        QTest::newRow("two fraction digits: no line") << "2024-03-05T10:15:30.00+0000" << QByteArray("UTC")
                                                      << "en_US" << "-";
        QTest::newRow("empty: no line") << "" << QByteArray("UTC") << "en_US" << "-";
        // 2024 is a leap year but February still ends on the 29th. The date must be refused and
        // not carried over into March.
        QTest::newRow("no such day: no line") << "2024-02-30T10:15:30.000+0000" << QByteArray("UTC") << "en_US"
                                              << "-";
        // New York is five hours behind UTC then, so 00:30 on 1 March is 19:30 on 29 February
        // there, and the month shown is the local one.
        QTest::newRow("west of UTC, just after midnight on the first")
            << "2024-03-01T00:30:00.000+0000" << QByteArray("America/New_York") << "en_US" << "Feb 2024";
        // The opposite case: Tokyo is nine hours ahead, so 23:30 on 29 February is 08:30 on 1
        // March.
        QTest::newRow("east of UTC, late on the last")
            << "2024-02-29T23:30:00.000+0000" << QByteArray("Asia/Tokyo") << "en_US" << "Mar 2024";
        QTest::newRow("German month names") << "2024-03-05T10:15:30.000+0000" << QByteArray("UTC") << "de_DE"
                                            << "März 2024";
    }
    void memberSince() {
        QFETCH(QString, createdAt);
        QFETCH(QByteArray, zone);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // Zone and locale must be in place before the date is formatted. The zone is restored when
        // this object goes; the locale is reset by `init` before the next row.
        ZoneFor tz(zone);
        QLocale::setDefault(QLocale(locale));
        const std::optional<QString> got = MyAccountSettingsView::formatMemberSince(createdAt);
        QCOMPARE(got.value_or("-"), expected);
        // The same date goes through the pane as well, to show that a refused date hides the whole
        // line and does not leave a bare "Member since".
        PaneRig r;
        r.holdAccount("wt-1", mariaRecord(1, 1, createdAt));
        QCOMPARE(r.visible("memberSince"), expected != "-");
        if (expected != "-") QCOMPARE(r.labelText("memberSince"), "Member since " + expected);
    }

    void productivityStatus_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("status");
        // Each limit is tested from both sides: 9 and 10, 99 and 100, 499 and 500, 999 and 1000. A
        // negative count falls into the lowest group like zero.
        const QList<QPair<qint64, QString>> rows{
            {-5, "🌱 Getting started!"}, {0, "🌱 Getting started!"},   {9, "🌱 Getting started!"},
            {10, "📈 Building momentum!"}, {99, "📈 Building momentum!"}, {100, "⭐ Great progress!"},
            {499, "⭐ Great progress!"},  {500, "🎯 You're on fire!"},     {999, "🎯 You're on fire!"},
            {1000, "🚀 Transcription Master!"}};
        for (const auto& [count, status] : rows) QTest::addRow("%lld", count) << count << status;
    }
    void productivityStatus() {
        QFETCH(qint64, count);
        QFETCH(QString, status);
        QCOMPARE(MyAccountSettingsView::productivityStatus(count), status);
    }

    // The four figures and the status from the record and the local statistics.
    void figures_data() {
        QTest::addColumn<qint64>("transcriptions");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("localSeconds");
        QTest::addColumn<QString>("shownTranscriptions");
        QTest::addColumn<QString>("shownWords");
        QTest::addColumn<QString>("perMinute");
        QTest::addColumn<QString>("status");
        // The speed comes from the local statistics: 600 words in 300 seconds, which is 5 minutes,
        // give 120. The record's 1234 words play no part in it. The same number in both counts
        // shows that only the words get a thousands separator.
        QTest::newRow("only the words are grouped") << qint64(1234) << qint64(1234) << 300.0 << "1234" << "1,234"
                                                    << "120" << "🚀 Transcription Master!";
        // Without recorded audio the speed is 0, so the division by zero minutes is avoided. 999
        // is also the last count before the highest status.
        QTest::newRow("999, no recorded audio") << qint64(999) << qint64(50) << 0.0 << "999" << "50" << "0"
                                                << "🎯 You're on fire!";
    }
    void figures() {
        QFETCH(qint64, transcriptions);
        QFETCH(qint64, words);
        QFETCH(double, localSeconds);
        QFETCH(QString, shownTranscriptions);
        QFETCH(QString, shownWords);
        QFETCH(QString, perMinute);
        QFETCH(QString, status);
        PaneRig r;
        // The local totals are stored before the account is signed in, so they are there when the
        // figures are filled.
        r.account.env.defaults->set(StatsManager::kTotalWordsKey, 600);
        r.account.env.defaults->set(StatsManager::kTotalAudioDurationKey, localSeconds);
        // Before sign-in there is no account name to see, which shows that the details below come
        // from the record.
        QVERIFY(!r.visible("accountName"));
        r.holdAccount("wt-1", mariaRecord(transcriptions, words));
        QCOMPARE(r.labelText("totalTranscriptions"), shownTranscriptions);
        QCOMPARE(r.labelText("totalWords"), shownWords);
        QCOMPARE(r.labelText("totalTimeSaved"), QString("6h 12m"));
        QCOMPARE(r.labelText("wordsPerMinute"), perMinute);
        QCOMPARE(r.labelText("productivityStatus"), status);
        QCOMPARE(r.labelText("accountEmail"), QString("maria@example.com"));
        QVERIFY(r.pane->section("Account Information")->isVisibleTo(r.pane.get()));
        QVERIFY(r.pane->section("Usage & Statistics")->isVisibleTo(r.pane.get()));
        // Sign-out: both sections go.
        r.account.accounts->clearAccountInfo();
        QVERIFY(!r.pane->section("Account Information")->isVisibleTo(r.pane.get()));
        QVERIFY(!r.pane->section("Usage & Statistics")->isVisibleTo(r.pane.get()));
    }

    // Texts from the service are never read as markup; too long, they are cut short with the whole in the tooltip.
    void serviceTextsArePlain() {
        PaneRig r;
        // 312 characters, far more than the pane can show on one line.
        const QString longMail = QString("m").repeated(300) + "@example.com";
        QJsonObject user{{"uuid", "u"}, {"name", "<b>M</b>"}, {"email", longMail},
                         {"created_at", "2024-03-05T10:15:30.000+0000"}};
        QJsonDocument doc(QJsonObject{{"user", user},
                                      {"usage", QJsonObject{{"all_time", QJsonObject{{"transcriptions", 1},
                                                                                     {"words_used", 1},
                                                                                     {"time_saved_in_seconds", 1},
                                                                                     {"time_saved", QJsonObject{{"seconds", 1}, {"formatted", "<i>1s</i>"}, {"display", "1 s"}}}}}}},
                                      {"reverb", QJsonObject{{"status", true}}}});
        r.holdAccount("wt-1", doc.toJson());
        auto* name = r.pane->findChild<QLabel*>("accountName");
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), QString("<b>M</b>"));
        // The tooltip is rich text, so the name has to be escaped inside it; otherwise the tags
        // would take effect there although the label itself is plain.
        QCOMPARE(name->toolTip(), QString("<qt>&lt;b&gt;M&lt;/b&gt;</qt>"));
        auto* time = r.pane->findChild<QLabel*>("totalTimeSaved");
        QCOMPARE(time->textFormat(), Qt::PlainText);
        QCOMPARE(time->text(), QString("<i>1s</i>"));
        auto* mail = r.pane->findChild<QLabel*>("accountEmail");
        // U+2026 is the ellipsis. Together with the shorter length it shows that the label was
        // really cut, while the tooltip keeps the address whole.
        QVERIFY(mail->text().endsWith(QChar(0x2026)));
        QVERIFY(mail->text().size() < longMail.size());
        QVERIFY(mail->toolTip().contains(longMail));
    }

    // The pane in the settings window, as a user sees it in each state.
    void screens_data() {
        // Each row lists texts that have to be found in the window at the given size. The large
        // row names the statistics, which lie at the end of the pane, and the test scrolls there
        // first.
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty") << "AccountEmpty" << QSize(800, 600)
                               << QStringList{"API Configuration", "API Token", "OR", "Token Required",
                                              "• Recording disabled", "Get your API token from the", "Dashboard"};
        QTest::newRow("error") << "AccountError" << QSize(800, 600)
                               << QStringList{"Token requires verification", "Invalid or expired API token"};
        QTest::newRow("validating") << "AccountValidating" << QSize(800, 600)
                                    << QStringList{"Token requires verification", "API Token"};
        QTest::newRow("verified") << "AccountVerified" << QSize(800, 600)
                                  << QStringList{"Verified", "Account Information", "Maria Example",
                                                 "maria@example.com", "Member since Mar 2024",
                                                 "Token validated and data synced successfully!"};
        QTest::newRow("verified, large") << "AccountVerifiedLarge" << QSize(1200, 800)
                                         << QStringList{"Usage & Statistics", "1234", "1,234", "6h 12m", "120",
                                                        "🚀 Transcription Master!", "Total Transcriptions",
                                                        "Total Words", "Total Time Saved", "Words per Minute",
                                                        "Productivity Status",
                                                        "Token validated and data synced successfully!"};
    }
    void screens() {
        QFETCH(QString, shot);
        QFETCH(QSize, size);
        QFETCH(QStringList, texts);
        PaneRig r;
        r.account.env.defaults->set(StatsManager::kTotalWordsKey, 600);
        r.account.env.defaults->set(StatsManager::kTotalAudioDurationKey, 300.0);
        SettingsView::Dependencies d;
        d.defaults = r.account.env.defaults.get();
        d.clock = &r.account.env.clock;
        d.buildPane = [&r](const QString& name, const SettingsPaneContext& context) -> QWidget* {
            if (name != "Account") return testing_support::standInPane(name);
            return new MyAccountSettingsView(accountPaneArguments(context), r.dependencies);
        };
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(size);
        view.show();
        auto* pane = qobject_cast<MyAccountSettingsView*>(view.currentPane());
        QVERIFY(pane);
        // Every scene except the empty one starts from the same typed token; the scripted reply
        // alone decides what follows.
        if (shot != "AccountEmpty") QTest::keyClicks(pane->tokenField(), "wt-1");
        if (shot == "AccountError") {
            r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(401, "{}"));
            QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !pane->verificationMessage().isEmpty(); }, 10000));
        } else if (shot == "AccountValidating") {
            ScriptedReply slow = ScriptedReply::json(200, mariaRecord());
            slow.delayMs = 1000;
            r.account.service.enqueue("POST", "/api/user", slow);
            QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
            // The button's wording is checked here and not through the row's list of texts.
            QCOMPARE(pane->verifyButton()->text(), QString("Verifying..."));
        } else if (shot.startsWith("AccountVerified")) {
            r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(200, mariaRecord()));
            QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !pane->verificationMessage().isEmpty(); }, 10000));
            if (shot == "AccountVerifiedLarge") {
                auto* scroll = view.findChild<QScrollArea*>();
                // Scrolls to the end after the reply, because the sections appear with the account
                // and lengthen the content.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
        }
        // Pending layout and paint work must be done before the picture is taken, or it could show
        // the state before.
        QVERIFY(testing_support::drainPostedEvents());
        screen_shot::save(&view, "settings", shot);
        // Problems are collected first and compared last. In the validating scene this leaves room
        // to wait for the slow reply, so that a failing comparison does not tear down the rig in
        // the middle of a request.
        QStringList problems = screen_shot::styleProblems(&view);
        problems << screen_shot::problems(&view, texts);
        if (shot == "AccountValidating")
            QVERIFY(QTest::qWaitFor([&] { return !r.account.tokens->isValidating(); }, 10000));
        QCOMPARE(joined(problems), QString());
    }
    // Under the German interface every text of the pane is the German one and fits, and each
    // key it asks for is in every table of the bundle.
    void showsOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        for (const char* s : {"empty", "typed", "validating", "verified"}) QTest::newRow(s) << QString::fromLatin1(s);
    }
    void showsOnlyGerman() {
        QFETCH(QString, scene);
        // Declared first and so destroyed last: the German interface stays in force until the
        // window and its panes are gone. It also remembers the keys looked up, which the checks
        // below need.
        German german;
        PaneRig r;
        r.account.env.defaults->set(StatsManager::kTotalWordsKey, 600);
        r.account.env.defaults->set(StatsManager::kTotalAudioDurationKey, 300.0);
        SettingsView::Dependencies d;
        d.defaults = r.account.env.defaults.get();
        d.clock = &r.account.env.clock;
        d.localize = &German::localize;
        d.buildPane = [&r](const QString& name, const SettingsPaneContext& context) -> QWidget* {
            if (name != "Account") return testing_support::standInPane(name);
            return new MyAccountSettingsView(accountPaneArguments(context), r.dependencies);
        };
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(scene == "verified" ? QSize(1000, 1100) : QSize(800, 600));
        view.show();
        auto* pane = qobject_cast<MyAccountSettingsView*>(view.currentPane());
        QVERIFY(pane);
        if (scene != "empty") QTest::keyClicks(pane->tokenField(), "wt-1");
        if (scene == "validating") {
            ScriptedReply slow = ScriptedReply::json(200, mariaRecord());
            slow.delayMs = 1000;
            r.account.service.enqueue("POST", "/api/user", slow);
            QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
        } else if (scene == "verified") {
            r.account.service.enqueue("POST", "/api/user", ScriptedReply::json(200, mariaRecord()));
            QTest::mouseClick(pane->verifyButton(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !pane->verificationMessage().isEmpty(); }, 10000));
            // Clicked after the success line has appeared, so the tooltip for the clear form is
            // looked up and checked in this scene as well.
            QTest::mouseClick(pane->findChild<QToolButton*>("eyeButton"), Qt::LeftButton);  // "Hide token"
        }
        QVERIFY(testing_support::drainPostedEvents());
        screen_shot::save(&view, "settings", "GermanAccount" + scene);

        QStringList shown = shownTexts(view);
        // A window that showed next to nothing would pass the translation check without proving
        // anything.
        QVERIFY(shown.size() > 5);
        // The account's own data stays as it is in any language and is exempt from the table.
        const QSet<QString> data{"wt-1", "Maria Example", "maria@example.com", "6h 12m"};
        QStringList problems = untranslated(shown, german.keys(), data);
        QStringList ownTexts;  // what the pane puts on labels and buttons
        for (QWidget* w : pane->findChildren<QWidget*>()) {
            // Visibility is asked relative to the window here, so a hidden parent anywhere between
            // widget and window excludes the text.
            if (!w->isVisibleTo(&view)) continue;
            QString t;
            if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
            // The dimmed button of a running check is its look in every language.
            if (!t.trimmed().isEmpty() && !(w == pane->verifyButton() && scene == "validating")) ownTexts << t;
        }
        ownTexts.removeDuplicates();
        problems << screen_shot::problems(&view, ownTexts);
        if (scene == "validating") {
            // The button was left out of the list of fitting texts, so its wording is compared on
            // its own, before the reply ends the check and changes it.
            QCOMPARE(pane->verifyButton()->text(), german.localize("Verifying..."));
            QVERIFY(QTest::qWaitFor([&] { return !r.account.tokens->isValidating(); }, 10000));
        }
        QCOMPARE(joined(problems), QString());

        QStringList missing;
        for (const QString& folder : QDir(ResourceBundle::moduleBundle()).entryList({"*.lproj"}, QDir::Dirs)) {
            // ".lproj" has six characters, so "de.lproj" becomes "de", the name the table is
            // loaded by.
            const Table t = stringsTable(folder.chopped(6));
            for (const QString& key : german.keys())
                if (t.value(key).isEmpty()) missing << folder + QStringLiteral(": \"") + key + QLatin1Char('"');
        }
        // Compared as one joined text, so a failure names every missing key with its folder at
        // once and not just the first.
        QCOMPARE(joined(missing), QString());
    }
};

WT_TEST(TestAccountSettingsView)
#include "TestAccountSettingsView.moc"
