/*
 * Builds and updates the page where the user holds the transcription key, says a sample sentence
 * and sees the resulting text. The constructor makes the widgets once; after that refresh()
 * derives their look from the state object's holding flag, the stored transcription, the click
 * flag and the current key setting. It runs on the state object's changed signal, on new text, on
 * a click in the empty result area and on each show, which also picks the sentence for the
 * dictation language. The transcription has to be handed in through setTranscribedText(), and
 * leaving the page is left to whoever receives nextRequested().
 */
#include "onboarding/HotkeyTestStep.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "catalogs/LanguageMapper.h"
#include "model/DesignTokens.h"
#include "model/KeyNames.h"
#include "onboarding/OnboardingStateManager.h"
#include "onboarding/OnboardingStepStyle.h"
#include "platform/Defaults.h"
#include "settings/KeyboardShortcutsSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
// The English text is itself the lookup key, so rewording a literal at a call also changes which
// translation is looked up.
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }
}  // namespace

namespace {
// Writes the colour in style sheet form: black with 0.3 becomes "rgba(0, 0, 0, 0.3)". The alpha
// comes from the argument alone; one already in the colour is ignored.
QString rgba(QColor c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Wrapping is off so that the short pieces sharing a row with badges and symbols each stay on one
// line.
QLabel* plain(const QString& value, const QFont& font, const QColor& color, QWidget* parent, const char* name) {
    QLabel* label = text(value, font, color, parent, name);
    label->setWordWrap(false);
    return label;
}
}  // namespace

// The state object is kept by reference and read on every refresh, so it must outlive this widget.
// The result hook may call setTranscribedText() as soon as construction ends, because every widget
// refresh() touches exists by then.
HotkeyTestStep::HotkeyTestStep(OnboardingStateManager& state, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), state_(state), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("hotkeyTestStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(text(tr_(QStringLiteral("Transcription Mode")), stepFont(24, QFont::Bold), AppColors::primaryText(),
                           this, "testTitle"));
    layout->addSpacing(20);

    auto* instruction = new QHBoxLayout();
    instruction->setSpacing(8);
    // This stretch and the one at the end of the row centre the sentence around the badge.
    instruction->addStretch(1);
    instruction->addWidget(plain(tr_(QStringLiteral("Hold")), stepFont(16), AppColors::primaryText(), this, "holdText"));
    instructionBadge_ = badge(this, "keyBadge");
    instruction->addWidget(instructionBadge_);
    instruction->addWidget(
        plain(tr_(QStringLiteral("key and say:")), stepFont(16), AppColors::primaryText(), this, "sayText"));
    instruction->addStretch(1);
    layout->addLayout(instruction);
    layout->addSpacing(12);

    QLabel* sample = plain(kSample, stepFont(16, QFont::Medium), Qt::white, this, "sampleSentence");
    // Kept because showEvent() replaces the text; the English sentence stands here only until the
    // first show.
    sample_ = sample;
    sample->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 8px 16px; }")
                              .arg(AppColors::buttonFill(accentBlue()).name()));
    AppColors::setTextColor(sample, AppColors::onAccent());
    layout->addWidget(sample, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    // The only card made with a badge. This call sets cardBadge_, which refresh() uses without a
    // null check.
    cards->addWidget(card(QString(), QStringLiteral("Key"), true, &keyStatus_, &keyCard_));
    cards->addWidget(card(QStringLiteral("mic"), QStringLiteral("Mic"), false, &micStatus_, &micCard_));
    cards->addWidget(
        card(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Process"), false, &processStatus_, &processCard_));
    layout->addLayout(cards);
    layout->addSpacing(16);

    result_ = new QStackedWidget(this);
    result_->setObjectName(QStringLiteral("resultArea"));
    // The height is fixed so the buttons below stay in place when the placeholder gives way to the
    // text. A long transcription scrolls inside its box.
    result_->setFixedHeight(120);
    placeholder_ = new QWidget(result_);
    placeholder_->setObjectName(QStringLiteral("resultPlaceholder"));
    placeholder_->setAttribute(Qt::WA_StyledBackground);
    placeholder_->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so eventFilter() watches for the mouse release
    // instead.
    placeholder_->installEventFilter(this);
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->setContentsMargins(16, 14, 16, 14);
    placeholderLayout->setSpacing(8);
    QLabel* waiting = plain(tr_(QStringLiteral("Your transcription will appear here")), stepFont(14),
                            AppColors::secondaryText(), placeholder_, "resultWaiting");
    waiting->setAlignment(Qt::AlignLeft);
    placeholderLayout->addWidget(waiting);
    auto* tryRow = new QHBoxLayout();
    tryRow->setSpacing(6);
    QFont italic = stepFont(13);
    italic.setItalic(true);
    tryRow->addWidget(plain(tr_(QStringLiteral("Try saying:")), italic, AppColors::secondaryText(), placeholder_, "trySaying"));
    QLabel* small = plain(kSample, Typography::monospaced(12, QFont::Light), Qt::white, placeholder_, "trySample");
    trySample_ = small;
    small->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 2px 8px; }")
                             .arg(AppColors::buttonFill(accentBlue()).name()));
    AppColors::setTextColor(small, AppColors::onAccent());
    tryRow->addWidget(small);
    tryRow->addStretch(1);
    placeholderLayout->addLayout(tryRow);
    placeholderLayout->addStretch(1);
    result_->addWidget(placeholder_);

    resultText_ = new QPlainTextEdit(result_);
    resultText_->setObjectName(QStringLiteral("resultText"));
    resultText_->setReadOnly(true);  // selectable and copyable; edits are not kept
    resultText_->setFont(stepFont(14));
    resultText_->setFrameShape(QFrame::NoFrame);
    resultText_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: 1px solid %1; border-radius: 12px;"
                       " padding: 8px; }")
            .arg(rgba(AppColors::secondaryText(), 0.3)));
    result_->addWidget(resultText_);
    layout->addWidget(result_);
    layout->addSpacing(20);

    auto* buttons = new QHBoxLayout();
    auto* skip = new QPushButton(tr_(QStringLiteral("Skip")), this);
    skip->setObjectName(QStringLiteral("skipButton"));
    skip->setFlat(true);
    skip->setFixedHeight(44);
    skip->setFont(stepFont(14));
    skip->setCursor(Qt::PointingHandCursor);
    AppColors::setTextColor(skip, AppColors::secondaryText());
    // Skip and Next both forward to the same signal without an argument, so a receiver cannot tell
    // which one was pressed.
    connect(skip, &QPushButton::clicked, this, &HotkeyTestStep::nextRequested);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    // Starts grey; refresh() recolours it once there is a transcription. The colour is only a
    // hint, as the button is not disabled before that.
    next_ = filledButton(tr_(QStringLiteral("Next  ›")), idleGrey(), this, "nextButton");
    next_->setFixedSize(140, 44);
    connect(next_, &QPushButton::clicked, this, &HotkeyTestStep::nextRequested);
    buttons->addWidget(next_);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(&state_, &OnboardingStateManager::changed, this, &HotkeyTestStep::refresh);
    // Must come after all the widgets are built, since it fills the badges and cards made above.
    // It also gives the status labels their first text.
    refresh();
}

// Makes an empty badge that fillBadge() completes. The object names of its two labels are the
// contract between the two methods: rename one and findChild() returns null there. Both badges can
// use the same names because the search stays inside one badge.
QWidget* HotkeyTestStep::badge(QWidget* parent, const char* name) {
    auto* box = new QWidget(parent);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the fill and the rounded corners on the box and off its child
    // labels.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 6px; }")
                           .arg(QLatin1String(name), AppColors::buttonFill(accentBlue()).name()));
    // The object name also chooses the size: "cardKeyBadge" gets margins of 5 and 2 and an 11
    // point size argument, other names 8 and 3 with 13.
    const bool compact = QLatin1String(name) == QLatin1String("cardKeyBadge");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(compact ? 5 : 8, compact ? 2 : 3, compact ? 5 : 8, compact ? 2 : 3);
    row->setSpacing(compact ? 3 : 4);
    auto* glyph = new QLabel(box);
    glyph->setObjectName(QStringLiteral("badgeGlyph"));
    row->addWidget(glyph);
    QLabel* label = plain(QString(), stepFont(compact ? 11 : 13, QFont::Bold), AppColors::onAccent(), box, "badgeName");
    AppColors::setTextColor(label, AppColors::onAccent());  // on the accent fill, not the window
    row->addWidget(label);
    return box;
}

// Reads the key from the settings on every call, so a changed key shows at the next refresh
// without the badge being rebuilt.
void HotkeyTestStep::fillBadge(QWidget* badge) {
    const HotkeyOption key =
        KeyboardShortcutsSettings::getCurrentTranscriptionKey(d_.defaults ? *d_.defaults : Defaults::shared());
    auto* glyph = badge->findChild<QLabel*>(QStringLiteral("badgeGlyph"));
    auto* name = badge->findChild<QLabel*>(QStringLiteral("badgeName"));
    name->setText(keyName());
    // The globe stands for a real fn key only; Right Control standing in reads by name.
    const bool globe = key.kind() == HotkeyOption::Kind::function &&
                       (d_.keyNames ? d_.keyNames() : KeyNames::current()).keymapHasFunctionKey();
    // Three results are possible: a globe with the name for a real fn key, a dash with "None
    // (Disabled)" when no key is set, and the name alone for other keys.
    glyph->setVisible(globe || key.kind() == HotkeyOption::Kind::none);
    glyph->clear();
    if (globe) {
        glyph->setPixmap(SymbolIcons::icon(QStringLiteral("globe"), 14, AppColors::onAccent()).pixmap(14, 14));
    } else {
        // Ordinary keys come through here too; their dash is set but stays hidden.
        glyph->setFont(stepFont(13, QFont::Bold));
        AppColors::setTextColor(glyph, AppColors::onAccent());
        glyph->setText(QStringLiteral("—"));
    }
}

// Goes from the stored option to the key it uses, then to that key's name on the present keyboard.
// Nothing is cached, so the answer follows both the settings and the keyboard. An option that uses
// no key gives the translated "None (Disabled)".
QString HotkeyTestStep::keyName() const {
    const HotkeyOption key =
        KeyboardShortcutsSettings::getCurrentTranscriptionKey(d_.defaults ? *d_.defaults : Defaults::shared());
    const std::optional<KeyUsed> used = key.keyUsed();
    if (!used) return tr_(QStringLiteral("None (Disabled)"));
    const KeyNames names = d_.keyNames ? d_.keyNames() : KeyNames::current();
    return names.name(*used);
}

// The title must arrive untranslated: it forms the object name ("Mic" gives "micCard") and is
// compared below, and is translated only for display. The status label and the box are handed back
// through the last two pointers, which must not be null. Parent widgets own both.
QWidget* HotkeyTestStep::card(const QString& symbolName, const QString& title, bool withBadge, QLabel** status,
                              QWidget** frame) {
    auto* box = new QWidget(this);
    box->setObjectName(title.toLower() + QStringLiteral("Card"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(4);
    if (withBadge) {
        cardBadge_ = badge(box, "cardKeyBadge");
        row->addWidget(cardBadge_);
    } else {
        row->addWidget(symbol(symbolName, 14, AppColors::secondaryText(), box));
    }
    row->addWidget(plain(tr_(title), stepFont(13, QFont::Medium), AppColors::primaryText(), box, "cardTitle"));
    row->addStretch(1);
    // A second microphone, apart from the grey one at the left; refresh() shows it only while the
    // key is held.
    if (title == QLatin1String("Mic")) {
        micSymbol_ = symbol(QStringLiteral("mic"), 12, AppColors::blue(), box);
        row->addWidget(micSymbol_);
    }
    *status = plain(QString(), stepFont(12, QFont::Bold), AppColors::secondaryText(), box, "cardStatus");
    row->addWidget(*status);
    *frame = box;
    return box;
}

void HotkeyTestStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The language may have been chosen on the step before.
    const QString code = d_.dictationLanguage
                             ? d_.dictationLanguage()
                             : LanguageMapper(d_.defaults ? *d_.defaults : Defaults::shared()).getCurrentLanguage().isoCode;
    // Chosen at each show, not in the constructor, so coming back to this page after a language
    // change shows the new sentence in both places.
    const QString sentence = sampleSentence(code);
    sample_->setText(sentence);
    trySample_->setText(sentence);
    refresh();
}

// Read from the label, so before the first show this is still kSample.
QString HotkeyTestStep::sample() const { return sample_->text(); }

bool HotkeyTestStep::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release of whichever mouse button was used. The event is not swallowed, so
    // normal handling goes on afterwards.
    if (watched == placeholder_ && event->type() == QEvent::MouseButtonRelease) clickTextArea();
    return QWidget::eventFilter(watched, event);
}

// Toggles: a first click gives the placeholder a thicker blue border, a second takes it away.
void HotkeyTestStep::clickTextArea() {
    isTextAreaClicked_ = !isTextAreaClicked_;
    refresh();
}

void HotkeyTestStep::setTranscribedText(const QString& text) {
    transcribedText_ = text;
    // Empty text takes the page back to its waiting look, so the click highlight goes as well. New
    // text leaves the flag alone.
    if (text.isEmpty()) isTextAreaClicked_ = false;
    refresh();
}

QString HotkeyTestStep::keyStatus() const { return keyStatus_->text(); }
QString HotkeyTestStep::micStatus() const { return micStatus_->text(); }
QString HotkeyTestStep::processStatus() const { return processStatus_->text(); }

// Can be called at any time and as often as needed, since it sets everything again from current
// values. Holding and done are independent: pressing the key again after a result shows "PRESSED"
// and "SUCCESS" together.
void HotkeyTestStep::refresh() {
    fillBadge(instructionBadge_);
    fillBadge(cardBadge_);
    const bool holding = state_.isHoldingKey();
    const bool done = !transcribedText_.isEmpty();
    // Colours one card through its object name, so the border does not spread to the labels
    // inside. An active card gets a 0.1 tint of its state colour, an idle one a 0.05 grey.
    auto cardLook = [](QWidget* box, const QColor& state, bool active) {
        box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                               .arg(box->objectName(),
                                    active ? rgba(state, 0.1) : rgba(AppColors::secondaryText(), 0.05),
                                    rgba(AppColors::secondaryText(), 0.3)));
    };
    cardLook(keyCard_, AppColors::blue(), holding);
    // This card is never tinted; its label and the extra microphone show the activity.
    cardLook(micCard_, AppColors::blue(), false);
    cardLook(processCard_, AppColors::green(), done);

    keyStatus_->setText(tr_(holding ? QStringLiteral("PRESSED") : QStringLiteral("Hold key")));
    keyStatus_->setFont(stepFont(12, holding ? QFont::Bold : QFont::Normal));
    AppColors::setTextColor(keyStatus_, holding ? AppColors::blueText() : AppColors::secondaryText());
    micStatus_->setText(tr_(holding ? QStringLiteral("Speak now") : QStringLiteral("Waiting")));
    micStatus_->setFont(stepFont(12));
    micSymbol_->setVisible(holding);
    AppColors::setTextColor(micStatus_, holding ? AppColors::blueText() : AppColors::secondaryText());
    processStatus_->setText(tr_(done ? QStringLiteral("SUCCESS") : QStringLiteral("Ready")));
    processStatus_->setFont(stepFont(12, done ? QFont::Bold : QFont::Normal));
    AppColors::setTextColor(processStatus_, done ? AppColors::greenText() : AppColors::secondaryText());

    placeholder_->setStyleSheet(
        QStringLiteral("#resultPlaceholder { background: %1; border: %2px solid %3; border-radius: 12px; }")
            .arg(rgba(AppColors::secondaryText(), 0.05))
            .arg(isTextAreaClicked_ ? 2 : 1)
            .arg(isTextAreaClicked_ ? AppColors::blue().name() : rgba(AppColors::secondaryText(), 0.3)));
    if (done) {
        // Compared first because setPlainText() resets the cursor and the selection. Refreshes
        // also come from key presses, and would otherwise undo a selection the user is about to
        // copy.
        if (resultText_->toPlainText() != transcribedText_) resultText_->setPlainText(transcribedText_);
        result_->setCurrentWidget(resultText_);
    } else {
        // Drops the earlier result, so no old text stays behind in the hidden page.
        resultText_->clear();
        result_->setCurrentWidget(placeholder_);
    }
    setFill(next_, done ? accentBlue() : idleGrey(), false);
}
