/*
 * Builds the hands-free pane and the explanatory sheet it opens. The pane has one master switch;
 * each click on it writes to the caller's binding and then replaces the whole area below, either
 * with a notice or with the mode switches and their key names. The sheet has fixed explanations
 * and, above them, a tutorial card that is replaced whenever the video service reports a change.
 * Both redraw by throwing away a subtree and building it again, so pointers into the subtree must
 * be reset together with it. The mode table, the key list and the binding list are matched by
 * index and have to keep the same order.
 */
#include "settings/HandsFreeSettingsView.h"

#include "app/LocalizationService.h"
#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/KeyNames.h"
#include "model/ToggleSwitch.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "transcription/ServiceEndpoints.h"

#include <QEvent>
#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The pane's accent: its switches, the sheet's symbols and its "Got it" button.
QColor accent() { return colorFromHex(QStringLiteral("#4472E0")); }

// The accent behind white text, darkened just enough for 4.5:1.
QColor buttonFill() { return accent().darker(106); }

// Text sizes of the pane and its sheet.
constexpr qreal kHeadline = 13;
// The two card headings add 2 to this size, giving 11 + 2 = 13, the same as kHeadline; they differ
// from the pane's heading by their lighter weight.
constexpr qreal kSubheadline = 11;
constexpr qreal kCaption = 10;
constexpr qreal kCaption2 = 10;
constexpr qreal kCallout = 12;
constexpr qreal kTitle2 = 17;
constexpr qreal kTitle = 22;

// Plain text is forced because QLabel otherwise guesses the format: a video title containing tags
// would be rendered as markup instead of being shown as written.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, color);
    return label;
}

// The colour is fixed in the pixmap when it is made, so a later palette change cannot reach it;
// whoever uses a text colour here has to create the label again.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::icon(name, size, color).pixmap(size, size));
    label->setAccessibleName(name);
    return label;
}

// A plain-shadow line is drawn in the frame's foreground colour, which is why setting a text
// colour is what tints it.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    AppColors::setTextColor(line, AppColors::separator());
    return line;
}

// A rounded box in the control background colour, with an optional outline.
class Box : public QWidget {
public:
    // Pass an invalid colour, QColor(), for a box without an outline; paintEvent tests for that.
    Box(qreal radius, QColor outline, QWidget* parent) : QWidget(parent), radius_(radius), outline_(outline) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset makes the one-pixel outline land on whole pixels. In a box 100 wide
        // the path runs from 0.5 to 99.5 and the stroke covers 0 to 100; without the inset, half
        // of it would be clipped at the edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        // The fill is read from the palette at each paint, so the box follows a palette change
        // without being rebuilt.
        p.fillPath(shape, palette().color(QPalette::Base));
        if (outline_.isValid()) {
            p.setPen(QPen(outline_, 1));
            p.drawPath(shape);
        }
    }

private:
    qreal radius_;
    QColor outline_;
};

// The tutorial's card: a button that paints the control background under rounded corners,
// its labels letting the clicks through.
class CardButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The card's size comes from the labels in its layout; the base hint serves only while no
    // layout is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }
    // Making the minimum equal to the preferred size keeps a surrounding layout from squeezing the
    // card until its labels are cut off.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        QColor fill = palette().color(QPalette::Base);
        // QAbstractButton paints nothing itself, so this darker fill is the only sign that the
        // card is being pressed.
        if (isDown()) fill = fill.darker(108);
        p.fillPath(shape, fill);
    }
};

// Takes the colour by value, so the caller's colour stays as it was. Alpha runs from 0,
// transparent, to 1, opaque.
QColor faded(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// A switch without a visible label: the name is only for assistive technology.
ToggleSwitch* tintedSwitch(const QString& name, QWidget* parent) {
    auto* s = new ToggleSwitch(QString(), parent);
    s->setLabelVisible(false);
    s->setAccessibleName(name);
    return s;
}

// Fills in the process-wide services. The two lambdas look up the current key names and the
// localization service at each call, so a later rebuild picks up a changed keymap or language
// instead of a value remembered from construction.
HandsFreeSettingsView::Dependencies sharedDependencies(HandsFreePaneArguments arguments, Defaults* defaults) {
    HandsFreeSettingsView::Dependencies d;
    d.arguments = std::move(arguments);
    // A null argument selects the shared settings, so the view made from this always receives a
    // usable pointer.
    d.defaults = defaults ? defaults : &Defaults::shared();
    d.videos = &OnboardingVideoService::shared();
    d.workspace = Platform::shared().workspace;
    d.keymapHasFunctionKey = [] { return KeyNames::current().keymapHasFunctionKey(); };
    d.localize = [](const QString& key) { return LocalizationService::shared().localizedString(key); };
    return d;
}

// The title is both the visible text and the tail of the object names used for lookups, such as
// "mode:Processing". Changing a title therefore changes what modeSwitch() has to be asked for.
struct Mode {
    const char* title;
    const char* description;
};
// The order is fixed: row i is paired with entry i of keyTexts() and of the bindings in
// rebuildContent(). Moving a row here alone would put the wrong key and the wrong setting beside a
// mode.
const Mode kModes[] = {{"Transcription", "Voice-to-text without processing"},
                       {"Processing", "Transcribe and apply AI processing"},
                       {"Translation", "Transcribe and translate to target language"}};
}  // namespace

// ---- The sheet ----

HandsFreeInfoModal::HandsFreeInfoModal(Dependencies dependencies, QWidget* parent)
    : QDialog(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("HandsFreeInfoModal"));
    // Window modality blocks the parent window and its ancestors but leaves unrelated windows of
    // the application usable.
    setWindowModality(Qt::WindowModal);
    SheetWindow::apply(this, localized(QStringLiteral("Hands-Free Mode")));
    setFixedSize(kWidth, kHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(symbol(QStringLiteral("hand.raised"), 22, accent(), this));
    header->addWidget(plain(localized(QStringLiteral("Hands-Free Mode")), Typography::font(kTitle2, QFont::DemiBold),
                            AppColors::primaryText(), this));
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), 18, AppColors::secondaryText()));
    close->setIconSize(QSize(18, 18));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    close_ = close;
    header->addWidget(close);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    // The inner widget follows the viewport's width, so the wrapped descriptions reflow and can
    // only overflow downwards, which is why the horizontal bar can be switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    // Kept as a member because rebuildTutorial() inserts the card into this layout long after
    // construction.
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    // Each bulleted line is a lookup text of its own, including its bullet and ** markers, and the
    // lines are joined with newlines only after the lookup. Changing a character in one of them
    // changes the key being looked up.
    const struct {
        const char* icon;
        const char* title;
        QString description;
    } sections[] = {
        {"waveform", "What is Hands-Free Mode?",
         localized(QStringLiteral("Hands-Free Mode allows you to trigger voice recording using keyboard shortcuts without "
                                  "holding the key. Press once to start recording, press again to stop."))},
        {"keyboard", "Available Modes",
         localized(QStringLiteral("• **Transcription**: Converts your speech directly to text")) + QLatin1Char('\n') +
             localized(QStringLiteral("• **Processing**: Transcribes and applies AI processing (styles, corrections)")) +
             QLatin1Char('\n') +
             localized(QStringLiteral("• **Translation**: Transcribes and translates to your target language"))},
        {"display", "Tray Integration",
         localized(QStringLiteral("When Hands-Free Mode is enabled, the active modes will appear in the tray for quick "
                                  "access and status indication."))},
        {"exclamationmark.triangle", "Important",
         localized(QStringLiteral("If Hands-Free Mode is disabled, the keyboard shortcuts for these modes will not trigger "
                                  "any action. Enable the modes you want to use."))},
    };
    for (const auto& s : sections) {
        auto* row = new QWidget(inner);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        QLabel* icon = symbol(QString::fromLatin1(s.icon), 20, accent(), row);
        icon->setFixedWidth(28);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        QLabel* title = plain(QString::fromUtf8(s.title), Typography::font(kHeadline, QFont::DemiBold),
                              AppColors::primaryText(), row);
        // The labels are remembered so that sectionTitles() can report what is on screen; they are
        // never replaced during the sheet's life, so the pointers stay valid as long as it does.
        sectionTitles_ << title;
        texts->addWidget(title);
        auto* description = new QLabel(boldMarkup(s.description), row);
        // boldMarkup() returns HTML with the text already escaped, so the format is set explicitly
        // instead of leaving QLabel to detect it.
        description->setTextFormat(Qt::RichText);
        description->setWordWrap(true);
        description->setFont(Typography::font(kCallout));
        AppColors::setTextColor(description, AppColors::secondaryText());
        texts->addWidget(description);
        rowLayout->addLayout(texts, 1);
        column_->addWidget(row);
    }
    // The stretch takes up spare height, so a short text stays at the top instead of being spread
    // over the column.
    column_->addStretch(1);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    // Only the scroll area has a stretch factor, so it takes the height that is left while the
    // header and the button row stay in view.
    stack->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* gotIt = new QPushButton(localized(QStringLiteral("Got it")), this);
    gotIt->setObjectName(QStringLiteral("gotIt"));
    // As the dialog's default button it also answers the Enter key.
    gotIt->setDefault(true);
    QPalette buttonPalette = gotIt->palette();
    buttonPalette.setColor(QPalette::Button, buttonFill());
    buttonPalette.setColor(QPalette::ButtonText, Qt::white);
    gotIt->setPalette(buttonPalette);
    // Both states start from the same fill. Its brightest channel is 224 in the accent, about 211
    // once divided by 1.06 for the resting button, and about 184 after a further division by 1.15
    // while it is pressed.
    gotIt->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                                        "padding: 5px 14px; } QPushButton:pressed { background: %2; }")
                             .arg(buttonFill().name(), buttonFill().darker(115).name()));
    connect(gotIt, &QPushButton::clicked, this, &QDialog::accept);
    gotIt_ = gotIt;
    footer->addWidget(gotIt);
    stack->addLayout(footer);

    // The signal reports only later changes, so the direct call below is needed to show a video
    // that is already known. It comes last because it needs column_ to exist.
    if (d_.videos) connect(d_.videos, &OnboardingVideoService::changed, this, &HandsFreeInfoModal::rebuildTutorial);
    rebuildTutorial();
}

// Without a localizer the lookup text itself is shown, which works because the keys are the
// English sentences.
QString HandsFreeInfoModal::localized(const QString& text) const { return d_.localize ? d_.localize(text) : text; }

// Splitting at the markers puts bold text at odd positions. "a **b** c" gives "a ", "b" and " c",
// and part 1 is wrapped in tags. "a **b" gives "a " and "b"; part 1 is also the last one, so its
// marker was never closed and it comes out as "**b". Empty text yields an empty result.
QString HandsFreeInfoModal::boldMarkup(const QString& text) {
    QString out;
    const QStringList parts = text.split(QStringLiteral("**"));
    for (int i = 0; i < parts.size(); ++i) {
        // Each part is escaped before any tag is added, so a "<" in a translation appears as a
        // character while the tags added here still work.
        const QString escaped = parts[i].toHtmlEscaped();
        // An odd-numbered stretch lies between two markers; a lone marker at the end stays as written.
        if (i % 2 == 1 && i + 1 < parts.size())
            out += QStringLiteral("<b>") + escaped + QStringLiteral("</b>");
        else
            out += (i % 2 == 1 ? QStringLiteral("**") : QString()) + escaped;
    }
    // Rich text treats a newline as a space, so the bullets would run together without this. It
    // has to follow the escaping, which would otherwise turn the inserted tags into visible text.
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

// With no tutorial on the sheet there is nothing to redraw, so a palette change that arrives
// before the first card is built, even during construction, is passed only to the base class.
void HandsFreeInfoModal::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The tutorial's symbols are drawn in text colours: drawn again under a new palette.
    if (event->type() == QEvent::PaletteChange && tutorial_) rebuildTutorial();
}

QStringList HandsFreeInfoModal::sectionTitles() const {
    QStringList out;
    for (QLabel* l : sectionTitles_) out << l->text();
    return out;
}

// Runs at construction, on each change from the video service and on a palette change. The old
// card goes first, so each early return below leaves the sheet without a card instead of with an
// outdated one.
void HandsFreeInfoModal::rebuildTutorial() {
    if (tutorial_) {
        // deleteLater() waits for the event loop, so the card is hidden at once to keep the old
        // and the new one from showing together. The button is a child of the card and dies with
        // it, hence both pointers are cleared.
        tutorial_->hide();
        tutorial_->deleteLater();
        tutorial_ = nullptr;
        tutorialButton_ = nullptr;
    }
    // A missing service is treated like a service without a video: both give an empty optional and
    // no card.
    const std::optional<ActionsVideo> video = d_.videos ? d_.videos->actionsVideo() : std::nullopt;
    if (!video) return;
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it. The address must also pass isWebPage(), so the click handler below only ever holds one
    // that met both tests.
    const QUrl url(video->videoUrl, QUrl::StrictMode);
    if (!url.isValid() || !ServiceEndpoints::isWebPage(url)) return;

    // The scrolled widget was a local of the constructor, so it is recovered here through the
    // layout that belongs to it.
    QWidget* inner = column_->parentWidget();
    tutorial_ = new QWidget(inner);
    tutorial_->setObjectName(QStringLiteral("tutorialBlock"));
    auto* block = new QVBoxLayout(tutorial_);
    block->setContentsMargins(0, 0, 0, 8);
    block->setSpacing(8);
    block->addWidget(plain(localized(QStringLiteral("Watch Tutorial")), Typography::font(kHeadline, QFont::DemiBold),
                           AppColors::primaryText(), tutorial_));
    auto* button = new CardButton(tutorial_);
    button->setObjectName(QStringLiteral("tutorialButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(video->videoTitle);
    auto* cardLayout = new QHBoxLayout(button);
    cardLayout->setContentsMargins(12, 10, 12, 10);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(symbol(QStringLiteral("play.circle.fill"), 20, AppColors::primaryText(), button));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* title = plain(video->videoTitle, Typography::font(kCallout, QFont::Medium), AppColors::primaryText(), button);
    title->setObjectName(QStringLiteral("tutorialTitle"));
    texts->addWidget(title);
    texts->addWidget(plain(localized(QStringLiteral("Click to watch on YouTube")), Typography::font(kCaption),
                           AppColors::secondaryText(), button));
    cardLayout->addLayout(texts, 1);
    cardLayout->addWidget(symbol(QStringLiteral("arrow.up.right.square"), 14, AppColors::secondaryText(), button));
    // This has to come after the last label is added, because findChildren() sees only the
    // children that exist now. A label added later would take the mouse press itself and leave a
    // dead spot on the card.
    for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The address is captured by value because the local is gone by the time of a click. Without a
    // workspace the click does nothing.
    connect(button, &QAbstractButton::clicked, this, [this, url] {
        if (d_.workspace) d_.workspace->openURL(url);
    });
    tutorialButton_ = button;
    block->addWidget(button);
    // Position 0 puts the card above the first section, whatever the number of sections and the
    // stretch that follow.
    column_->insertWidget(0, tutorial_);
    // A child added to a window already on screen stays hidden until it is shown. During
    // construction the sheet is not visible yet, and showing it later brings up the card as well.
    if (isVisible()) tutorial_->show();
    // Applies the new arrangement now instead of at the next layout event.
    column_->activate();
}

// ---- The pane ----

HandsFreeSettingsView::HandsFreeSettingsView(HandsFreePaneArguments arguments, Defaults* defaults)
    : HandsFreeSettingsView(sharedDependencies(std::move(arguments), defaults)) {}

// The master switch and the empty slot for the content are made first, because rebuildContent() at
// the end reads one and fills the other.
HandsFreeSettingsView::HandsFreeSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("HandsFreeSettingsView"));
    showInfoModal_ = d_.arguments.showInfoModal;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(plain(localized(QStringLiteral("Hands-Free Mode")), Typography::font(kHeadline, QFont::DemiBold),
                            AppColors::primaryText(), this));
    auto* info = new QToolButton(this);
    info->setObjectName(QStringLiteral("handsFreeInfo"));
    info->setAutoRaise(true);
    info->setIcon(SymbolIcons::icon(QStringLiteral("info.circle"), 14, AppColors::blue()));
    info->setIconSize(QSize(14, 14));
    info->setToolTip(localized(QStringLiteral("Learn how Hands-Free Mode works")));
    // The button shows only an icon, so its tooltip also serves as the name for assistive
    // technology.
    info->setAccessibleName(info->toolTip());
    info->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    connect(info, &QToolButton::clicked, this, &HandsFreeSettingsView::openInfoModal);
    info_ = info;
    header->addWidget(info);
    header->addStretch(1);
    master_ = tintedSwitch(localized(QStringLiteral("Hands-Free Mode")), this);
    master_->setObjectName(QStringLiteral("handsFreeEnabled"));
    {
        // Signals are blocked while the stored value is put in, so seeding is not mistaken for a
        // change. Without a getter the master switch starts off.
        const QSignalBlocker block(master_);
        master_->setChecked(d_.arguments.handsFreeEnabled.get ? d_.arguments.handsFreeEnabled.get() : false);
    }
    // clicked is sent for a user's click and not for setChecked(), and it arrives after the switch
    // has changed. The binding is written first; rebuildContent() then goes by the switch itself,
    // so the area below changes even when no setter is given.
    connect(master_, &QAbstractButton::clicked, this, [this](bool on) {
        if (d_.arguments.handsFreeEnabled.set) d_.arguments.handsFreeEnabled.set(on);
        rebuildContent();
    });
    header->addWidget(master_);
    stack->addLayout(header);
    QLabel* caption = plain(localized(QStringLiteral("Enable hands-free mode to use voice commands without holding a key.")),
                            Typography::font(kCaption), AppColors::secondaryText(), this);
    caption->setWordWrap(true);
    stack->addWidget(caption);
    stack->addWidget(divider(this));
    // A permanent slot between the divider and the stretch: content can be exchanged any number of
    // times and still appears in the same place.
    contentHolder_ = new QVBoxLayout();
    contentHolder_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(contentHolder_);
    stack->addStretch(1);
    rebuildContent();
}

QString HandsFreeSettingsView::localized(const QString& text) const { return d_.localize ? d_.localize(text) : text; }

// Returns three names in the order transcription, processing, translation, which callers index by
// row of kModes. The settings are read anew at each call, but labels already built keep their text
// until the next rebuild.
QStringList HandsFreeSettingsView::keyTexts() const {
    // The keys the keyboard monitor binds, by the Keyboard Shortcuts picker's names.
    const KeyNames names(d_.keymapHasFunctionKey ? d_.keymapHasFunctionKey() : false);
    // Null selects the shared settings here too, since the second constructor accepts dependencies
    // without filling them in.
    const Defaults& defaults = d_.defaults ? *d_.defaults : Defaults::shared();
    QStringList out;
    for (const HotkeyOption option : {KeyboardShortcutsSettings::getCurrentTranscriptionKey(defaults),
                                      KeyboardShortcutsSettings::getCurrentProcessingKey(defaults),
                                      KeyboardShortcutsSettings::getCurrentTranslationKey(defaults)}) {
        const QString name = KeyboardShortcutsSettings::keyName(option, names);
        // An option for which the picker has no name falls back to its own display name, so the
        // list keeps three entries and the indexes stay aligned.
        out << (name.isEmpty() ? option.displayName() : name);
    }
    return out;
}

// Finds the switch by its object name, so "Processing" looks for "mode:Processing". The result is
// null while the master switch is off, because there are no cards then, and for an unknown title.
// A rebuild replaces the switches, so the pointer should not be kept.
ToggleSwitch* HandsFreeSettingsView::modeSwitch(const QString& title) const {
    return cards_ ? cards_->findChild<ToggleSwitch*>(QStringLiteral("mode:") + title) : nullptr;
}

// Reads the labels on screen instead of computing the names again. The list is empty while
// hands-free mode is off.
QStringList HandsFreeSettingsView::badgeTexts() const {
    QStringList out;
    if (!cards_) return out;
    for (const Mode& m : kModes)
        if (auto* l = cards_->findChild<QLabel*>(QStringLiteral("badge:") + QString::fromLatin1(m.title))) out << l->text();
    return out;
}

// The chips are filled from the same key list as the badges, so after a rebuild both methods
// return equal lists.
QStringList HandsFreeSettingsView::chipTexts() const {
    QStringList out;
    if (!cards_) return out;
    for (const Mode& m : kModes)
        if (auto* l = cards_->findChild<QLabel*>(QStringLiteral("chip:") + QString::fromLatin1(m.title))) out << l->text();
    return out;
}

// A second request while the sheet is open brings the existing one forward instead of stacking
// another on top.
void HandsFreeSettingsView::openInfoModal() {
    if (modal_) {
        modal_->raise();
        modal_->activateWindow();
        return;
    }
    showInfoModal_ = true;
    modal_ = new HandsFreeInfoModal({d_.videos, d_.workspace, d_.localize}, this);
    // The sheet deletes itself when closed, so the test at the top depends on modal_ becoming null
    // along with it.
    modal_->setAttribute(Qt::WA_DeleteOnClose);
    // finished is sent however the dialog ends, by either button or by Escape, so the flag is
    // reset on each of these paths.
    connect(modal_, &QDialog::finished, this, [this] { showInfoModal_ = false; });
    // open() returns at once, unlike exec(), so nothing after this call may assume that the sheet
    // has been closed.
    modal_->open();
}

// The first build is left to the constructor: as long as there is no content, a palette change
// must not start a rebuild, which would read the master switch before it is set up.
void HandsFreeSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Symbols are drawn in text colours: drawn again under a new palette.
    if (event->type() == QEvent::PaletteChange && content_) rebuildContent();
}

// Replaces everything below the divider according to the master switch. It never writes a setting:
// the mode switches are filled again from their bindings each time, so turning the master off and
// on brings back the stored choices.
void HandsFreeSettingsView::rebuildContent() {
    if (content_) {
        // Hidden at once because the deletion waits for the event loop; a hidden widget takes no
        // room in the layout, and Qt removes it from there when it is destroyed.
        content_->hide();
        content_->deleteLater();
    }
    // Both pointers lead into the content being discarded. Only one is set again below, and the
    // lookup methods take a null cards_ to mean that the mode is off.
    notice_ = nullptr;
    cards_ = nullptr;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const bool enabled = master_->isChecked();
    if (!enabled) {
        notice_ = new QWidget(content_);
        notice_->setObjectName(QStringLiteral("handsFreeDisabled"));
        auto* n = new QVBoxLayout(notice_);
        n->setContentsMargins(0, 40, 0, 40);
        n->setSpacing(12);
        n->addWidget(symbol(QStringLiteral("hand.raised.slash"), 40, AppColors::secondaryText(), notice_), 0, Qt::AlignHCenter);
        n->addWidget(plain(localized(QStringLiteral("Hands-Free Mode is Disabled")), Typography::font(kHeadline, QFont::DemiBold),
                           AppColors::secondaryText(), notice_),
                     0, Qt::AlignHCenter);
        QLabel* hint = plain(localized(QStringLiteral("Enable the toggle above to configure hands-free voice commands.")),
                             Typography::font(kCaption), AppColors::secondaryText(), notice_);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        n->addWidget(hint);
        column->addWidget(notice_);
    } else {
        cards_ = new QWidget(content_);
        cards_->setObjectName(QStringLiteral("handsFreeCards"));
        auto* c = new QVBoxLayout(cards_);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(20);
        // Fetched once for the badges and the chips, so both show the same names even if a setting
        // changes during the build.
        const QStringList keys = keyTexts();
        // These point into d_, in the order of kModes, so they stay valid for as long as the view
        // exists.
        const SettingsBinding<bool>* bindings[] = {&d_.arguments.handsFreeTranscription, &d_.arguments.handsFreeProcessing,
                                                   &d_.arguments.handsFreeTranslation};

        auto* modes = new Box(8, QColor(), cards_);
        auto* m = new QVBoxLayout(modes);
        m->setContentsMargins(16, 16, 16, 16);
        m->setSpacing(16);
        m->addWidget(plain(localized(QStringLiteral("Enabled Modes")), Typography::font(kSubheadline + 2, QFont::Medium),
                           AppColors::primaryText(), modes));
        for (int i = 0; i < 3; ++i) {
            const QString title = QString::fromLatin1(kModes[i].title);
            auto* row = new QHBoxLayout();
            auto* texts = new QVBoxLayout();
            texts->setSpacing(4);
            auto* line = new QHBoxLayout();
            line->setSpacing(8);
            line->addWidget(plain(title, Typography::font(13, QFont::Medium), AppColors::primaryText(), modes));
            auto* badge = plain(keys[i], Typography::font(kCaption2), AppColors::primaryText(), modes);
            badge->setObjectName(QStringLiteral("badge:") + title);
            badge->setContentsMargins(6, 2, 6, 2);
            // The translucent background is written with its alpha first: 0.2 of 255 is 51, so the
            // colour string begins with #33. A plain name() would drop the alpha and give a solid
            // grey block.
            badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; }")
                                     .arg(faded(AppColors::secondaryText(), 0.2).name(QColor::HexArgb)));
            line->addWidget(badge);
            line->addStretch(1);
            texts->addLayout(line);
            texts->addWidget(plain(QString::fromLatin1(kModes[i].description), Typography::font(kCaption),
                                   AppColors::secondaryText(), modes));
            row->addLayout(texts, 1);
            ToggleSwitch* s = tintedSwitch(title, modes);
            s->setObjectName(QStringLiteral("mode:") + title);
            const SettingsBinding<bool>& binding = *bindings[i];
            {
                const QSignalBlocker block(s);
                // A mode without a getter starts on, unlike the master switch, which starts off.
                s->setChecked(binding.get ? binding.get() : true);
            }
            // The captured reference names a member of d_, not the local array, so it is still
            // valid when the click comes. The connection ends when the switch is deleted in a
            // rebuild.
            connect(s, &QAbstractButton::clicked, this, [&binding](bool on) {
                if (binding.set) binding.set(on);
            });
            row->addWidget(s, 0, Qt::AlignVCenter);
            m->addLayout(row);
        }
        c->addWidget(modes);

        auto* shortcuts = new Box(8, QColor(), cards_);
        auto* k = new QVBoxLayout(shortcuts);
        k->setContentsMargins(16, 16, 16, 16);
        k->setSpacing(12);
        k->addWidget(plain(localized(QStringLiteral("Keyboard Shortcuts")), Typography::font(kSubheadline + 2, QFont::Medium),
                           AppColors::primaryText(), shortcuts));
        QLabel* hint = plain(localized(QStringLiteral("These are the assigned hotkeys for each mode. You can change them in "
                                                      "Keyboard Shortcuts settings.")),
                             Typography::font(kCaption), AppColors::secondaryText(), shortcuts);
        hint->setWordWrap(true);
        k->addWidget(hint);
        auto* chips = new QHBoxLayout();
        chips->setSpacing(20);
        // Equal stretches before and after the chips keep the group centred at any width.
        chips->addStretch(1);
        for (int i = 0; i < 3; ++i) {
            const QString title = QString::fromLatin1(kModes[i].title);
            auto* display = new QVBoxLayout();
            display->setSpacing(4);
            // The outline sets the chip apart from the card around it, since both boxes are filled
            // with the same palette colour.
            auto* chip = new Box(4, faded(AppColors::secondaryText(), 0.3), shortcuts);
            auto* chipLayout = new QHBoxLayout(chip);
            chipLayout->setContentsMargins(8, 4, 8, 4);
            QLabel* text = plain(keys[i], Typography::monospaced(12, QFont::Medium), AppColors::primaryText(), chip);
            text->setObjectName(QStringLiteral("chip:") + title);
            chipLayout->addWidget(text);
            // The alignment keeps the chip at the width of its key name; without it the box would
            // stretch to the width of the column.
            display->addWidget(chip, 0, Qt::AlignHCenter);
            display->addWidget(plain(title, Typography::font(kCaption2), AppColors::secondaryText(), shortcuts), 0,
                               Qt::AlignHCenter);
            chips->addLayout(display);
        }
        chips->addStretch(1);
        k->addLayout(chips);
        c->addWidget(shortcuts);
        column->addWidget(cards_);
    }
    contentHolder_->addWidget(content_);
    // Needed when the pane is already on screen, where a newly created child would otherwise stay
    // hidden. During construction it merely marks the content to appear together with the pane.
    content_->show();
}
