/*
 * Drives the AI settings pane through a rig with a manual clock, a fake keyring and a local HTTP
 * service, then checks its badges, stored settings, reports and animations. Two kinds of time run
 * side by side: slides, fades and the message's hide move only when a test advances the manual
 * clock, while service replies arrive in real time and are awaited with QTRY macros or the rig's
 * own waits. Helpers bring the pane to a given state in the order a user would: open, switch on,
 * choose a provider, type a key, verify, choose a model. The table of slides feeds the data-driven
 * animation test and also gives the saved-message test its starting state.
 */
#include "AIPaneRig.h"
#include "actions/ActionButtons.h"
#include "model/ToggleSwitch.h"
#include "settings/AIKeyText.h"
#include "settings/ProcessingPaneParts.h"
#include "settings/SearchProviderCard.h"
#include "settings/RevealBox.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <functional>
#include <map>

using localservice::ScriptedReply;

namespace {
QString badge(AISettingsView& pane) { return pane.apiKeyStatus().text; }

void typeKey(AISettingsView& pane, const QString& key) {
    pane.keyField()->setFocus();
    // Selecting everything first makes the insert replace the old key; without it a second call
    // would add to the text already there.
    pane.keyField()->selectAll();
    pane.keyField()->insert(key);
}

// On, provider chosen, the stored key loaded.
void onWithProvider(AIPaneRig& rig, const QString& provider = QStringLiteral("OpenAI")) {
    // The order matters: the provider menu belongs to the area the switch brings in, and the drain
    // at the end lets the work posted by the choice run before a test types a key.
    rig.open();
    rig.pane->enableSwitch()->click();
    rig.choose(provider);
    QVERIFY(testing_support::drainPostedEvents());
}

// The click has to put the pane into its verifying state at once; the reply is then awaited in
// real time while the manual clock stands still. A failed check here returns from this helper
// only, so a caller that must stop has to ask QTest::currentTestFailed().
void verify(AIPaneRig& rig) {
    rig.pane->verifyButton()->click();
    QVERIFY(rig.pane->isVerifying());
    QTRY_VERIFY(!rig.pane->isVerifying());
}

// Lets every slide and fade end, as a picture shows the settled pane.
void settle(AIPaneRig& rig) {
    // One frame beyond the fade's length leaves room for the last step to land on the end value.
    // The drain afterwards runs the posted layout work, so sizes are final when a picture is
    // taken.
    rig.env.clock.advance(AISettingsView::kSaveFadeMs + RevealBox::kFrameMs);
    QVERIFY(testing_support::drainPostedEvents());
}

// Turns a share of elapsed time into the expected share of movement. The curve is symmetric, so
// 0.5 stays 0.5, while 0.25 gives less than 0.25 and 0.75 gives more.
double eased(double t) { return TimingCurve::easeInEaseOut().at(t); }

// Setting the index from code does not emit activated, which Qt keeps for a user's choice, so the
// signal is sent by hand. Index 0 is the entry that chooses nothing: picking it takes the key card
// or the save card away.
void pickIndex(QComboBox* menu, int index) {
    menu->setCurrentIndex(index);
    emit menu->activated(index);
}

// How a box stands: its share in, its opacity, its painted height and the content's top.
#define EXPECT_BOX_AT(box, share, full)                                                  \
    do {                                                                                 \
        QVERIFY(std::abs((box)->progress() - (share)) < 1e-9);                           \
        QVERIFY(std::abs((box)->opacity() - (share)) < 1e-9);                            \
        const int shownHeight = (box)->heightForWidth((box)->width());                   \
        QVERIFY2(std::abs(shownHeight - (share) * (full)) <= 1.0, qPrintable(QString::number(shownHeight))); \
        QCOMPARE((box)->offset(), shownHeight - (full));                                 \
    } while (false)

// One slide of the pane: what brings the box in and out, and the state it starts from.
struct Slide {
    // Must end with the box under test still hidden and the boxes before it at rest, so that only
    // one slide is measured.
    std::function<void(AIPaneRig&)> before;
    // Starts the slide without advancing the manual clock, because the test expects the box at
    // share 0 right afterwards. Waiting for a reply is allowed, as that takes real time only.
    std::function<void(AIPaneRig&)> enter;
    // Starts the way out and must not move the clock either; the test counts its first 75 ms from
    // here.
    std::function<void(AIPaneRig&)> leave;
    // A pointer to the getter rather than to the box, since the pane and its boxes exist only once
    // the first step has opened the pane.
    RevealBox* (AISettingsView::*box)() const;
};

// Settles first, so neither the picture nor the checks catch a half-faded box. The given texts are
// looked for in the pane as it stands, so a caller has to reach the wanted state beforehand.
void shoot(AIPaneRig& rig, QWidget* pane, const QString& name, const QStringList& texts) {
    settle(rig);
    screen_shot::save(pane, QStringLiteral("settings"), name);
    const QStringList problems = screen_shot::problems(pane, texts);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    const QStringList style = screen_shot::styleProblems(pane);
    QVERIFY2(style.isEmpty(), qPrintable(style.join("; ")));
}
}  // namespace

const std::map<QString, Slide>& slides() {
    // Each entry repeats the steps of the one before it and goes one further, because each card
    // appears only after the choice above it: switch, provider, verified key, model.
    static const std::map<QString, Slide> table{
        {"enabled area",
         {[](AIPaneRig& rig) { rig.open(); }, [](AIPaneRig& rig) { rig.pane->enableSwitch()->click(); },
          [](AIPaneRig& rig) { rig.pane->enableSwitch()->click(); }, &AISettingsView::enabledAreaBox}},
        {"API-key card",
         {[](AIPaneRig& rig) {
              rig.open();
              rig.pane->enableSwitch()->click();
              // Lets the enabled area finish its own slide; otherwise the key card would be
              // measured inside a parent that is still moving.
              settle(rig);
          },
          [](AIPaneRig& rig) {
              rig.choose("OpenAI");
              QVERIFY(testing_support::drainPostedEvents());
          },
          [](AIPaneRig& rig) { pickIndex(rig.pane->providerMenu(), 0); }, &AISettingsView::keyCardBox}},
        {"model card",
         {[](AIPaneRig& rig) {
              rig.open();
              rig.pane->enableSwitch()->click();
              settle(rig);
              rig.choose("OpenAI");
              settle(rig);
              // The number after "sk-" selects the status the service answers with when no reply
              // is queued: 204 accepts the key, 401 and 403 refuse it, 500 fails the check.
              typeKey(*rig.pane, "sk-204-abcdefghij");
          },
          [](AIPaneRig& rig) { verify(rig); }, [](AIPaneRig& rig) { rig.pane->changeKeyButton()->click(); },
          &AISettingsView::modelCardBox}},
        {"save card",
         {[](AIPaneRig& rig) {
              rig.open();
              rig.pane->enableSwitch()->click();
              settle(rig);
              rig.choose("OpenAI");
              settle(rig);
              typeKey(*rig.pane, "sk-204-abcdefghij");
              // The model card has to be in and at rest before a model is chosen, so verification
              // and another settle come before the measured step.
              verify(rig);
              settle(rig);
          },
          [](AIPaneRig& rig) { rig.chooseModel("GPT-4o"); }, [](AIPaneRig& rig) { pickIndex(rig.pane->modelMenu(), 0); },
          &AISettingsView::saveCardBox}},
    };
    return table;
}

// Each test that needs a pane builds its own rig, so stored settings, keys and queued replies do
// not carry over from one test to the next.
class TestAIPane : public QObject {
    Q_OBJECT
private slots:
    // Each one slides in from the top with a fade, ease-in-out over 0.3 s, and leaves the
    // same way; what leaves counts as shown until its end.
    void slidesInAndOut_data() {
        QTest::addColumn<QString>("which");
        // One row per table entry, named after its key; the test fetches only that name and looks
        // the steps up again, so no functions have to pass through QTest's data columns.
        for (const auto& entry : slides()) QTest::newRow(qPrintable(entry.first)) << entry.first;
    }
    void slidesInAndOut() {
        QFETCH(QString, which);
        const Slide& slide = slides().at(which);
        AIPaneRig rig;
        slide.before(rig);
        // A failed check inside a step's lambda leaves only that lambda. Without this test the
        // code would go on with a pane in the wrong state, and report misleading failures.
        if (QTest::currentTestFailed()) return;
        RevealBox* box = (rig.pane.get()->*slide.box)();
        QVERIFY(!box->isVisible());
        slide.enter(rig);
        if (QTest::currentTestFailed()) return;
        QVERIFY(testing_support::drainPostedEvents());  // lays out, time stands still
        // Shown is the state the box is heading for and turns true at once; animating tells that
        // it has not arrived yet.
        QVERIFY(box->isShown());
        QVERIFY(box->isAnimating());
        QVERIFY(box->content()->isVisible());
        const int full = box->content()->height();
        // Guards the measurements below: with an almost empty content the height checks would pass
        // whatever the share was.
        QVERIFY(full > 20);
        EXPECT_BOX_AT(box, 0.0, full);
        QVERIFY(box->content()->y() >= box->height());  // the real widget waits out of sight
        // 75 of 300 ms is a quarter of the time, so the box must stand at eased(0.25), not at
        // 0.25.
        rig.env.clock.advance(75);
        EXPECT_BOX_AT(box, eased(0.25), full);
        QVERIFY(eased(0.25) < 0.2);  // a slow start, not a straight line
        // Brings the total to 225 of 300 ms, three quarters of the time.
        rig.env.clock.advance(150);
        EXPECT_BOX_AT(box, eased(0.75), full);
        // The remaining 75 ms plus one frame, so the closing step has certainly run before the box
        // is called settled.
        rig.env.clock.advance(AISettingsView::kSlideMs - 225 + RevealBox::kFrameMs);
        QVERIFY(!box->isAnimating());
        EXPECT_BOX_AT(box, 1.0, full);
        QVERIFY(testing_support::drainPostedEvents());
        // At rest the box has the content's full height and the real widget fills it from the top,
        // having left its waiting place below.
        QCOMPARE(box->height(), full);
        QCOMPARE(box->content()->geometry(), QRect(0, 0, box->width(), full));

        slide.leave(rig);
        // The target state flips at once, yet the box and its content must stay visible until the
        // slide ends; hiding them here would cut the fade short.
        QVERIFY(!box->isShown());
        QVERIFY(box->isAnimating());
        rig.env.clock.advance(75);
        // The way out runs the same curve from 1 downwards, so after a quarter of the time the
        // share is 1 minus eased(0.25).
        EXPECT_BOX_AT(box, 1.0 - eased(0.25), full);
        QVERIFY(box->isVisible());
        QVERIFY(box->content()->isVisible());
        rig.env.clock.advance(AISettingsView::kSlideMs - 75 + RevealBox::kFrameMs);
        QVERIFY(!box->isAnimating());
        QVERIFY(!box->isVisible());
        QVERIFY(!box->content()->isVisible());
    }

    // A change back mid-way turns around from where it stands; a pane closed while
    // things move leaves no step timer behind.
    void reversalAndClosingMidWay() {
        AIPaneRig rig;
        rig.open();
        RevealBox* area = rig.pane->enabledAreaBox();
        rig.pane->enableSwitch()->click();
        rig.env.clock.advance(150);
        const double half = area->progress();
        // 150 of 300 ms, and the symmetric curve puts half the time at half the way.
        QVERIFY(std::abs(half - 0.5) < 1e-9);
        rig.pane->enableSwitch()->click();  // off again at half way
        QVERIFY(!area->isShown());
        // The turn itself must not move anything: a restart from 1.0 would show as a jump from
        // half open to fully open.
        QCOMPARE(area->progress(), half);
        rig.env.clock.advance(RevealBox::kFrameMs);
        QVERIFY(area->progress() < half);
        // One frame may take only a small step back; a bound of 0.05 tells a smooth turn from a
        // leap towards the closed end.
        QVERIFY(area->progress() > half - 0.05);
        const double back = area->progress();
        rig.pane->enableSwitch()->click();  // and on again
        QCOMPARE(area->progress(), back);
        // A full slide plus a frame is enough from any starting point, because the way left is
        // never longer than the whole.
        rig.env.clock.advance(AISettingsView::kSlideMs + RevealBox::kFrameMs);
        QVERIFY(area->isSettledShown());
        QVERIFY(area->content()->isVisible());

        // Counted with the pane at rest, so whatever else runs on the clock is in the baseline and
        // the later differences come from the animations alone.
        const int before = rig.env.clock.pendingTimers();
        // This click animates two cards, Google coming in and ChatGPT going out; the provider
        // choice below adds the key card's slide.
        QTest::mouseClick(rig.pane->searchCard("Google"), Qt::LeftButton);
        rig.choose("OpenAI");
        rig.env.clock.advance(50);
        QVERIFY(rig.pane->keyCardBox()->isAnimating());
        QVERIFY(rig.pane->searchCard("Google")->isAnimating());
        QVERIFY(rig.env.clock.pendingTimers() >= before + 3);  // two cards and the box step
        // QPointer turns null when its object is deleted, which proves that the box went with the
        // pane and was not left with another owner.
        QPointer<RevealBox> box = rig.pane->keyCardBox();
        rig.pane.reset();
        QVERIFY(box.isNull());
        // Runs the time in which the dropped animations would have stepped. A step timer still
        // pending would either fire on a deleted widget or show in the count.
        rig.env.clock.advance(AISettingsView::kSlideMs);
        QVERIFY(rig.env.clock.pendingTimers() <= before);
    }

    // The pane opens showing its restored state settled: nothing slides in on appearance.
    void restoredStateShowsAtOnce() {
        AIPaneRig rig;
        rig.env.defaults->set("SelectedSearchProvider", "Google");
        rig.env.defaults->set("ai_providers_enabled", true);
        rig.env.defaults->set("selected_ai_provider", "openai");
        rig.env.defaults->set("selected_ai_model", "gpt-4o");
        // The key and the time of its last check are stored under the provider's id, so both must
        // use the same id as the stored provider choice for the badge to come back as verified.
        rig.keys->saveAPIKey(Secret("sk-204-abcdefghij"), "openai");
        rig.keys->saveLastVerified("openai");
        rig.env.secrets.hold = true;  // the keyring answers after the pane is up
        rig.open();
        QCOMPARE(badge(*rig.pane), QString("Not Set"));
        rig.env.secrets.release();
        QTRY_COMPARE(badge(*rig.pane), QString("Verified"));
        // The clock has not been advanced since the pane opened, so a box that is settled here
        // cannot have slid in.
        for (RevealBox* box : {rig.pane->enabledAreaBox(), rig.pane->keyCardBox(), rig.pane->modelCardBox(),
                               rig.pane->saveCardBox()}) {
            QVERIFY2(box->isSettledShown(), qPrintable(box->objectName()));
            QVERIFY(box->content()->isVisible());
        }
        QCOMPARE(rig.pane->searchCard("Google")->selection(), 1.0);
        QVERIFY(!rig.pane->searchCard("ChatGPT")->isAnimating());
    }

    // A search card's selection eases in 0.2 s; a second change turns around smoothly.
    void searchCardSelectionEases() {
        AIPaneRig rig;
        rig.open();
        SearchProviderCard* chosen = rig.pane->searchCard("Perplexity AI");
        SearchProviderCard* old = rig.pane->searchCard("ChatGPT");
        QCOMPARE(old->selection(), 1.0);
        QTest::mouseClick(chosen, Qt::LeftButton);
        QVERIFY(chosen->isSelected());
        QVERIFY(!old->isSelected());
        // The choice flips with the click, but the painted selection starts from where it stood: 0
        // for the new card, 1 for the old one.
        QCOMPARE(chosen->selection(), 0.0);
        QCOMPARE(old->selection(), 1.0);
        // 50 of 200 ms is a quarter of the time; the two cards mirror each other along the same
        // curve.
        rig.env.clock.advance(50);
        QVERIFY(std::abs(chosen->selection() - eased(0.25)) < 1e-9);
        QVERIFY(std::abs(old->selection() - (1 - eased(0.25))) < 1e-9);
        const double mid = chosen->selection();
        // Choosing a third card while the second is still coming in makes the second turn back
        // from its present value instead of from 1.
        QTest::mouseClick(rig.pane->searchCard("Google"), Qt::LeftButton);
        QCOMPARE(chosen->selection(), mid);
        rig.env.clock.advance(SearchProviderCard::kSelectionMs + 16);
        QCOMPARE(chosen->selection(), 0.0);
        QCOMPARE(rig.pane->searchCard("Google")->selection(), 1.0);
        QVERIFY(!chosen->isAnimating());
        // Settled, the name shows in the tokens themselves.
        QCOMPARE(rig.pane->searchCard("Google")->nameLabel()->palette().color(QPalette::WindowText), AppColors::blueText());
        QCOMPARE(chosen->nameLabel()->palette().color(QPalette::WindowText), AppColors::primaryText());
    }

    // The saved message fades in over the card's last look, and out again after 3 s.
    void savedMessageFadesInAndOut() {
        AIPaneRig rig;
        slides().at("save card").before(rig);
        rig.chooseModel("GPT-4o");
        settle(rig);
        RevealBox* box = rig.pane->saveCardBox();
        // The height before saving, with the save button in the card; the cross-fade has to blend
        // from this to the lower height without it.
        const int withButton = box->height();
        rig.pane->saveButton()->click();
        QVERIFY(box->isCrossFading());
        QCOMPARE(box->fadeProgress(), 0.0);
        // At the first moment of the fade the box keeps its old height although the content has
        // already changed, so nothing below it jumps.
        QCOMPARE(box->heightForWidth(box->width()), withButton);
        // While the box paints the fade, the real content waits below the visible area, as it does
        // during a slide.
        QVERIFY(box->content()->y() >= box->height());
        rig.env.clock.advance(AISettingsView::kSaveFadeMs / 4);
        // The tolerance is wider than elsewhere because a quarter of the fade is an integer
        // division and may lose part of a millisecond.
        QVERIFY(std::abs(box->fadeProgress() - eased(0.25)) < 0.01);
        const int without = box->content()->height();
        QVERIFY(without < withButton);  // the save button went
        const int between = box->heightForWidth(box->width());
        QVERIFY(between < withButton && between > without);
        rig.env.clock.advance(AISettingsView::kSaveFadeMs);
        QVERIFY(!box->isAnimating());
        QCOMPARE(box->heightForWidth(box->width()), without);
        QCOMPARE(box->content()->y(), 0);
        // A quarter and a whole fade have passed since the click, so this advance lands exactly
        // 3000 ms after it: the message is gone and the fade back is at its very start.
        rig.env.clock.advance(3000 - AISettingsView::kSaveFadeMs - AISettingsView::kSaveFadeMs / 4);
        QVERIFY(!rig.pane->showModelSaveMessage());
        QVERIFY(box->isCrossFading());
        QCOMPARE(box->fadeProgress(), 0.0);
        rig.env.clock.advance(AISettingsView::kSaveFadeMs + RevealBox::kFrameMs);
        QVERIFY(!box->isAnimating());
        QVERIFY(box->content()->isVisible());
    }

    // The rows fix the rule by the trimmed length. From 5 to 15 characters two are shown at each
    // end around four stars, which hides the true length. From 16 on four are shown at each end,
    // with one star for each hidden character up to 20: 18 characters give 10 stars, 40 would give
    // 32 and are cut to 20.
    void masks_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("masked");
        QTest::newRow("three characters") << "abc" << "****";
        QTest::newRow("blanks only") << "   " << "****";
        QTest::newRow("five: 2 + 4 + 2") << "abcde" << "ab****de";
        QTest::newRow("eight never shows whole") << "abcd1234" << "ab****34";
        QTest::newRow("fifteen: still 2 + 4 + 2") << "abcdefghijk1234" << "ab****34";
        QTest::newRow("sixteen: 4 + 8 + 4") << "abcd1234efgh5678" << "abcd********5678";
        QTest::newRow("eighteen") << "abcd-test-12345678" << "abcd**********5678";
        QTest::newRow("forty: at most 20 stars") << QString(36, 'x') + "9876" << "xxxx********************9876";
        QTest::newRow("measured after trimming") << "  abcd1234efgh5678\n" << "abcd********5678";
    }
    void masks() {
        QFETCH(QString, typed);
        QFETCH(QString, masked);
        QCOMPARE(AIKeyText::masked(typed), std::optional<QString>(masked));
        // A null string gives no mask at all, unlike the row of blanks, which gives four stars.
        QCOMPARE(AIKeyText::masked(QString()), std::nullopt);
    }

    // The header's status line and the key badge follow the state live.
    void statusLineAndBadge() {
        AIPaneRig rig;
        AISettingsView& pane = rig.open();
        QVERIFY(!pane.statusLine()->isVisible());
        QVERIFY(!pane.providerCard()->isVisible());
        shoot(rig, &pane, "AIPaneOff", {"Google", "ChatGPT", "Perplexity AI"});
        // From here the status line names what is still missing and changes with each step: first
        // provider, key and model, then key and model, then the key's verification and the model.
        pane.enableSwitch()->click();
        QCOMPARE(rig.env.defaults->boolValue("ai_providers_enabled"), std::optional(true));
        QVERIFY(pane.statusLine()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need Provider, API Key & Model"));
        QVERIFY(!pane.keyCard()->isVisible());
        shoot(rig, &pane, "AIPaneEmpty", {"Need Provider, API Key & Model", "AI Provider"});
        rig.choose("OpenAI");
        QVERIFY(pane.keyCard()->isVisible());
        QCOMPARE(badge(pane), QString("Not Set"));
        typeKey(pane, "   \n");
        QCOMPARE(badge(pane), QString("Not Set"));  // blanks are no key
        // Blanks must not offer a check either, or an empty key would be sent to the provider.
        QVERIFY(!pane.verifyButton()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need API Key & Model"));
        typeKey(pane, "sk-200-typed");
        QCOMPARE(badge(pane), QString("Requires Verification"));
        QVERIFY(pane.verifyButton()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need Key Verification & Model"));
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("sk-200-typed"));  // stored as typed
    }

    void verificationOutcomes_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");  // empty: verified
        QTest::newRow("204 is a valid key") << "OpenAI" << "sk-204-abcdefghijk" << "";
        QTest::newRow("401 refused") << "OpenAI" << "sk-401-abcdefghijk" << "❌ Invalid API key. Please check your key.";
        QTest::newRow("403 refused") << "Google Gemini" << "sk-403-abcdefghijk"
                                     << "❌ Invalid API key. Please check your key.";
        QTest::newRow("500 is a failed check") << "OpenAI" << "sk-500-abcdefghijk" << "⚠️ Network error: HTTP 500";
        // This outcome comes from building the request, not from a reply, yet it is reported in
        // the same network-error form as a failed check.
        QTest::newRow("unsupported auth method")
            << "Odd Provider" << "sk-200-abcdefghijk"
            << "⚠️ Network error: Failed to create validation request: the provider's authentication method is "
               "not supported";
        // A carriage return inside the key would end the header line and let the rest pass as
        // another header, so the check has to stop before a request is made. Trimming does not
        // help, as the character is not at an end.
        QTest::newRow("control character inside the key")
            << "OpenAI" << QString("sk-200-ab\rX-Evil: 1")
            << "⚠️ Network error: Failed to create validation request: the key holds a control character";
    }
    void verificationOutcomes() {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QString, message);
        AIPaneRig rig;
        onWithProvider(rig, provider);
        typeKey(*rig.pane, key);
        verify(rig);
        // The time of the last check is kept per provider id, and this test runs with different
        // providers, so the id is read from the pane.
        const QString id = rig.pane->selectedAIProvider()->id;
        if (message.isEmpty()) {
            QCOMPARE(badge(*rig.pane), QString("Verified"));
            QVERIFY(rig.pane->modelCard()->isVisible());
            // Success has to leave a stored time as well as a badge, since a reopened pane relies
            // on it; the other branch requires that a refused or failed check leaves none.
            QVERIFY(rig.keys->getLastVerified(id));
        } else {
            QCOMPARE(rig.pane->verificationMessage(), message);
            QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
            QVERIFY(!rig.pane->modelCard()->isVisible());
            QVERIFY(!rig.keys->getLastVerified(id));
        }
        for (const auto& r : rig.service.requests("GET", kModelsPath)) QVERIFY(!r.header("authorization").contains('\r'));
        // Needed beside the loop above, which passes trivially when no request was recorded: here
        // the absence of requests is itself the requirement.
        if (key.contains('\r')) QCOMPARE(rig.service.requests("GET", kModelsPath).size(), 0);
    }

    // A verified key shows masked; another key typed forgets the time, so a reopened pane asks again.
    void verifiedKeyThenAnotherKey() {
        AIPaneRig rig;
        // This key carries no status number, so its reply is queued by hand.
        rig.service.enqueue("GET", kModelsPath, ScriptedReply::json(204, ""));
        onWithProvider(rig);
        typeKey(*rig.pane, "abcd-test-12345678");
        verify(rig);
        QCOMPARE(badge(*rig.pane), QString("Verified"));
        auto* masked = rig.pane->findChild<QLabel*>("maskedKey");
        // 18 characters with four shown at each end leave ten stars.
        QCOMPARE(masked->text(), QString("(abcd**********5678)"));
        QVERIFY(masked->isVisible());
        rig.chooseModel("GPT-4o");
        QVERIFY(rig.pane->needsToSave());
        shoot(rig, rig.pane.get(), "AIPaneVerified", {"(abcd**********5678)", "Model: GPT-4o - Click save to apply", "Fully Configured"});
        // Reopened unchanged: the provider's key restores as verified.
        rig.open();
        // The provider has to be chosen again because Save was never clicked; only the switch is
        // stored as soon as it is used.
        rig.choose("OpenAI");
        QTRY_COMPARE(badge(*rig.pane), QString("Verified"));
        rig.pane->changeKeyButton()->click();
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        typeKey(*rig.pane, "abcd-test-87654321");
        rig.open();
        rig.choose("OpenAI");
        // Waits for the stored key to arrive in the field before looking at the badge, which would
        // otherwise still describe a pane without a key.
        QTRY_COMPARE(rig.pane->keyField()->text(), QString("abcd-test-87654321"));
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        QVERIFY(!rig.keys->getLastVerified("openai"));
    }

    // The key is trimmed before it is checked, and an edit during its check wins.
    void trimmedKeyAndAnEditDuringTheCheck() {
        AIPaneRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        // Replies are used in the order queued: the first check gets the quick one, the second the
        // one delayed by 300 ms, which leaves time for an edit.
        rig.service.enqueue("GET", kModelsPath, ScriptedReply::json(200, "{}"));
        rig.service.enqueue("GET", kModelsPath, slow);
        onWithProvider(rig);
        typeKey(*rig.pane, "  abcd1234efgh5678\n");
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("abcd1234efgh5678"));
        verify(rig);
        QCOMPARE(rig.service.requests("GET", kModelsPath)[0].header("authorization"),
                 QByteArray("Bearer abcd1234efgh5678"));
        QCOMPARE(badge(*rig.pane), QString("Verified"));
        rig.pane->changeKeyButton()->click();
        // The button is clicked directly, as the helper would wait for the end of the check and
        // the edit has to fall inside it.
        rig.pane->verifyButton()->click();
        // Only once the request has arrived is it certain that the check carries the old key; an
        // edit before that could change what is sent.
        QVERIFY(rig.service.waitForRequests("GET", kModelsPath, 2));
        typeKey(*rig.pane, "abcd1234efgh9999");
        QTRY_VERIFY(!rig.pane->isVerifying());
        QVERIFY(rig.settled());
        // The old key's reply was a success, so a Verified badge or a stored time here would
        // credit the new, unchecked key with it.
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        QVERIFY(!rig.pane->isVerificationSuccessful());
        QVERIFY(!rig.keys->getLastVerified("openai"));
        typeKey(*rig.pane, "sk-401-x");
        verify(rig);
        shoot(rig, rig.pane.get(), "AIPaneUnverified", {"❌ Invalid API key. Please check your key.", "Verify"});
    }

    // Save: the three keys, the report with hints, the outcome text and its 3 s hide.
    void savingTheModel() {
        AIPaneRig rig;
        rig.env.defaults->set("SelectedSearchProvider", "Google");
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-204-abcdefghij");
        verify(rig);
        rig.chooseModel("GPT-4o");
        // Earlier reports must have arrived before they are counted: the count serves as the index
        // of the first report after the save, and a late one would shift it.
        QTRY_VERIFY(rig.settled());
        const qsizetype before = rig.bodies().size();
        QCOMPARE(rig.pane->statusLine()->text(), QString("Fully Configured"));
        rig.pane->saveButton()->click();
        QCOMPARE(rig.env.defaults->stringValue("selected_ai_provider"), std::optional<QString>("openai"));
        QCOMPARE(rig.env.defaults->stringValue("selected_ai_model"), std::optional<QString>("gpt-4o"));
        QCOMPARE(rig.env.defaults->stringValue("ai_provider_endpoint"),
                 std::optional<QString>(rig.service.baseUrl() + kModelsPath));
        QVERIFY(!rig.pane->needsToSave());
        // Two texts follow each other: the settings are stored at once and the first text says so,
        // while the second appears only when the report has been answered.
        QCOMPARE(rig.pane->modelSaveMessage(), QString("Model saved successfully - syncing to cloud..."));
        QTRY_COMPARE(rig.pane->modelSaveMessage(), QString("AI Providers fully configured and synced ✓"));
        QVERIFY(rig.settled());
        const QJsonObject sent = rig.preferencesPushed().at(before);
        QCOMPARE(sent["ai_providers_enabled"].toBool(), true);
        QCOMPARE(sent["selected_ai_provider"].toString(), QString("openai"));
        QCOMPARE(sent["selected_ai_model"].toString(), QString("gpt-4o"));
        QCOMPARE(sent["selected_search_provider"].toString(), QString("Google"));
        // The report carries just the first four characters of the key, "sk-2" from
        // "sk-204-abcdefghij", not the key itself.
        QCOMPARE(sent["ai_api_key_prefix"].toString(), QString("sk-2"));
        QVERIFY(rig.pane->showModelSaveMessage());
        // The waits above took real time only, so the message's 3 s still lie wholly ahead on the
        // manual clock.
        rig.env.clock.advance(3000);
        QVERIFY(!rig.pane->showModelSaveMessage());
        QCOMPARE(rig.pane->findChild<QLabel*>("saveStatus")->text(), QString("Model: GPT-4o - Already saved"));
        // Reopened: everything restored, nothing to save.
        rig.open();
        QTRY_COMPARE(rig.pane->statusLine()->text(), QString("Fully Configured"));
        QCOMPARE(rig.pane->selectedAIModel()->id, QString("gpt-4o"));
        QVERIFY(!rig.pane->needsToSave());
    }

    // Switching off forgets the choice but not the provider's key; the report says off.
    void switchingOffAndTheSearchProvider() {
        AIPaneRig rig;
        rig.aiKeys.saveAPIKey(Secret("unused"), "x");
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-204-abcdefghij");
        // Put in by hand because this test never saves a model; without them the checks for
        // removal below would pass on settings that were never there.
        rig.env.defaults->set("selected_ai_provider", "openai");
        rig.env.defaults->set("selected_ai_model", "gpt-4o");
        rig.pane->enableSwitch()->click();
        QVERIFY(!rig.pane->selectedAIProvider());
        QVERIFY(!rig.env.defaults->containsStored("selected_ai_provider"));
        QVERIFY(!rig.env.defaults->containsStored("selected_ai_model"));
        QCOMPARE(rig.env.defaults->boolValue("ai_providers_enabled"), std::optional(false));
        QTRY_VERIFY(rig.logs.contains("✅ AI providers disabled and synced to API"));
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("sk-204-abcdefghij"));
        QVERIFY(!rig.preferencesPushed().last()["ai_providers_enabled"].toBool());
        // No search provider is stored at this point, so the report leaves the field out, although
        // the ChatGPT card shows as selected by default.
        QVERIFY(!rig.preferencesPushed().last().contains("selected_search_provider"));

        QVERIFY(rig.pane->searchCard("ChatGPT")->isSelected());
        QVERIFY(!rig.env.defaults->containsStored("SelectedSearchProvider"));
        // Only a click stores a search provider; from then on the setting exists and the reports
        // carry it.
        QTest::mouseClick(rig.pane->searchCard("Perplexity AI"), Qt::LeftButton);
        QCOMPARE(rig.search, QString("Perplexity AI"));
        QCOMPARE(rig.env.defaults->stringValue("SelectedSearchProvider"), std::optional<QString>("Perplexity AI"));
        QVERIFY(rig.pane->searchCard("Perplexity AI")->isSelected());
        QVERIFY(!rig.pane->searchCard("ChatGPT")->isSelected());
        QTRY_VERIFY(rig.logs.contains("✅ Search provider synced to API: Perplexity AI"));
        QCOMPARE(rig.preferencesPushed().last()["selected_search_provider"].toString(), QString("Perplexity AI"));
    }

    // Outcomes and hides belong to the pane: a closed pane drops them.
    void closedPaneDropsOutcomes() {
        AIPaneRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("GET", kModelsPath, slow);
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-200-abcdefghij");
        // Not the helper, which would wait for the result: the pane has to be closed while the
        // check is still under way.
        rig.pane->verifyButton()->click();
        QVERIFY(rig.service.waitForRequests("GET", kModelsPath, 1));
        rig.pane.reset();
        // Lets the delayed reply come in after the pane is gone; it would have verified the key,
        // so a stored time would mean the outcome was still handled.
        QVERIFY(rig.settled());
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.keys->getLastVerified("openai"));
        // Runs well past the 3 s of a message's hide, so a timer that outlived the pane would fire
        // here.
        rig.env.clock.advance(5000);
    }

    void loadingAndError() {
        AIPaneRig rig;
        // Both the cached list and its time are removed, so the service has to fetch and cannot
        // fall back on stored providers.
        rig.env.defaults->remove(AIProviderService::kCacheKey);
        rig.env.defaults->remove(AIProviderService::kCacheTimestampKey);
        rig.env.defaults->set("ai_providers_enabled", true);
        // The handler answers later requests with the same failure, while the queued reply below
        // is used first and holds the loading state for 400 ms, long enough to be observed.
        rig.service.setHandler("GET", "/api/aiproviders",
                               [](const localservice::RecordedRequest&) { return ScriptedReply::json(500, "{}"); });
        ScriptedReply slow = ScriptedReply::json(500, "{}");
        slow.delayMs = 400;
        rig.service.enqueue("GET", "/api/aiproviders", slow);
        // Built only after the cache is cleared and the replies are in place, and before the pane
        // opens, so that both its first fetch and the pane meet the failing service.
        rig.providers = std::make_unique<AIProviderService>(*rig.env.defaults, rig.env.clock, rig.session, rig.notifications);
        AISettingsView& pane = rig.open();
        QTRY_VERIFY(rig.providers->isLoading());
        QVERIFY(pane.findChild<QLabel*>()->isVisible());
        QTRY_VERIFY(!rig.providers->isLoading());
        // Stops the test when there is no message, as the next line dereferences it.
        QVERIFY(rig.providers->errorMessage());
        shoot(rig, &pane, "AIPaneError", {"Error: " + *rig.providers->errorMessage()});
    }
};

WT_TEST(TestAIPane)
#include "TestAIPane.moc"
