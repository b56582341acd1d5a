/*
 * Builds the settings pane for screen highlights, with a small animated preview of the highlight
 * the settings describe. The constructor reads the stored values, sets the widgets and only then
 * connects them, so loading writes nothing back; after that each user change goes straight to
 * Defaults. Changes to colour, style, opacity or size also run through refreshPreview, which hands
 * a new figure to HighlightPreview and rewrites the slider captions. The master switch is the
 * exception: turning it on needs the screen recording permission, and without it a sheet takes
 * over and finishes the job through a callback.
 */
#include "screen/ScreenIntelligenceSettingsView.h"

#include "app/AppConfiguration.h"
#include "app/LocalizationService.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "notify/PermissionRow.h"
#include "notify/PermissionService.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "recording/SystemSoundManager.h"
#include "screen/CursorTestWindow.h"
#include "screen/ScreenIntelligenceSettings.h"
#include "screen/ScreenIntelligenceSheets.h"
#include "model/WindowParts.h"
#include "screen/ScreenLook.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace S = ScreenIntelligenceSettings;
using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// Looks the text up at the moment of the call. The callers run while the pane is being built, so
// its labels keep the language they were created with.
QString interfaceText(const QString& key) { return LocalizationService::shared().localizedString(key); }

const QString kMoveKey = QStringLiteral("auto_move_cursor_to_location");
const QString kDebugWindowKey = QStringLiteral("show_debug_window");
const QString kResizeKey = QStringLiteral("resize_screenshot_to_screen");
const QString kGridKey = QStringLiteral("overlay_grid_on_screenshot");
const QString kGridRowsKey = QStringLiteral("grid_rows");
const QString kGridColumnsKey = QStringLiteral("grid_columns");
const QString kGridLabelsKey = QStringLiteral("overlay_grid_labels");
const QString kTextKey = QStringLiteral("text_to_highlight");
const QString kOpacityKey = QStringLiteral("cursor_highlight_opacity");
const QString kScaleKey = QStringLiteral("cursor_highlight_scale");
// ScreenIntelligenceService declares the same two strings as public constants; both copies have to
// change together or the pane and the service would name different settings.
const QString kAutoHideKey = QStringLiteral("auto_hide_highlights_on_app_switch");
const QString kRestoreKey = QStringLiteral("restore_highlights_on_app_switch");

// A boolean whose default is true counts only when stored.
bool storedOr(const Defaults& d, const QString& key, bool fallback) {
    // With nothing stored, a fallback of true gives true; a stored false gives false, so a user's
    // choice to switch something off survives the default.
    return d.containsStored(key) ? d.boolOr(key, fallback) : fallback;
}
// Reads a missing key as 0 and treats 0 as "not set", so a stored 0 cannot be told from none: an
// opacity of 0 comes back as 0.9, a scale of 0 as 1.0.
double nonZero(const Defaults& d, const QString& key, double fallback) {
    const double v = d.doubleOr(key, 0);
    return v == 0 ? fallback : v;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A combo box whose entries show one text and store another; writes only real changes.
QComboBox* picker(const QList<std::pair<QString, QString>>& options, const QString& current, int width,
                  QWidget* parent) {
    // Callers connect currentIndexChanged after this returns, so filling the box and selecting the
    // stored entry neither write a setting nor play a sound.
    auto* box = new DropDown(parent);
    for (const auto& [shown, stored] : options) box->addItem(shown, stored);
    box->setFixedWidth(width);
    // Compares the stored text, not the shown one, and with case: a stored "Green" finds no entry
    // and gives -1. The preview still turns green then, because refreshPreview falls back to the
    // stored name and highlightColor lowercases it.
    const int index = box->findData(current);
    box->setCurrentIndex(index);  // an unknown stored value selects nothing
    return box;
}
// For names that are not translated: the shown text and the stored value are the same string.
QList<std::pair<QString, QString>> same(const QStringList& names) {
    QList<std::pair<QString, QString>> options;
    for (const QString& n : names) options << std::pair{n, n};
    return options;
}

// The header's card: the accent at 5 %, in the shared card look.
class HeaderCard : public WindowParts::Card {
public:
    explicit HeaderCard(QWidget* parent) : WindowParts::Card(tint(), 8, parent) {}

private:
    // Static because the result is an argument to the base class constructor, at a point where
    // this object's own part does not exist yet.
    static QColor tint() {
        QColor fill = ScreenLook::accent();
        fill.setAlphaF(0.05f);
        return fill;
    }
};
}  // namespace

// ---- the pane's switches: the label after the pill, in the pane's small font

namespace {
// Gives only the look. The caller sets the stored state first and connects afterwards; the other
// way round, loading the pane would write each checked setting back to Defaults.
ToggleSwitch* screenSwitch(const QString& label, QWidget* parent) {
    auto* s = new ToggleSwitch(label, parent);
    s->setLabelSide(ToggleSwitch::LabelSide::trailing);
    s->setFont(ScreenLook::font(11));
    s->setTint(ScreenLook::accent());
    return s;
}
}  // namespace

// ---- HighlightPreview

HighlightPreview::HighlightPreview(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setFixedHeight(120);
    setMinimumWidth(200);
    // The timer only asks for a repaint about every 16 ms, some 60 times a second. The phase of
    // the animation comes from the clock in age(), so late or merged ticks make it less smooth but
    // not slower.
    QPointer<HighlightPreview> self(this);
    timer_ = clock_.repeating(16, this, [self] {
        if (self) self->update();
    });
}

// Ends the repeating callback together with the widget. The clock is used once more here, so it
// has to outlive the preview.
HighlightPreview::~HighlightPreview() { clock_.cancel(timer_); }

// Restarts the animation at age 0 as well as changing the figure, so each step of a slider drag
// shows the highlight from its beginning.
void HighlightPreview::setFigure(const HighlightFigure& figure) {
    figure_ = figure;
    startMs_ = clock_.monotonicMs();
    update();
}

// Seconds since the last setFigure. The cast comes before the division to keep the fraction: 250
// ms gives 0.25, where whole-number division would give 0.
double HighlightPreview::age() const { return double(clock_.monotonicMs() - startMs_) / 1000.0; }

// Runs for each tick of the timer, so it keeps no state of its own: the card, then the figure
// centred on it at its present age.
void HighlightPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor stroke(128, 128, 128);
    stroke.setAlphaF(0.2f);
    WindowParts::paintCard(p, QRectF(rect()), palette().color(QPalette::Base), WindowParts::kCardRadius, stroke);
    // Set after the card is painted, so it bounds the figure alone, which starts from 100 by 100
    // and can be scaled up to 2.5 in a widget 120 pixels high.
    p.setClipRect(rect());
    figure_.paint(p, QRectF(rect()).center(), age());
}

// ---- ScreenIntelligenceSettingsView

ScreenIntelligenceSettingsView::ScreenIntelligenceSettingsView()
    : ScreenIntelligenceSettingsView(Dependencies{}) {}

// An injected object wins over the platform's, and the choice is made anew on each call. The slots
// write through this long after construction, so an injected Defaults must live as long as the
// pane.
Defaults& ScreenIntelligenceSettingsView::defaults() const {
    return d_.defaults ? *d_.defaults : *Platform::shared().defaults;
}
Clock& ScreenIntelligenceSettingsView::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }
PermissionService& ScreenIntelligenceSettingsView::permissions() const {
    return d_.permissions ? *d_.permissions : PermissionService::shared();
}

QString ScreenIntelligenceSettingsView::opacityText(double opacity) {
    return QString::number(qint64(std::trunc(opacity * 100))) + u'%';
}

// Settings are read here once; the pane does not listen for changes made elsewhere, so its
// switches show what was stored when it was built.
ScreenIntelligenceSettingsView::ScreenIntelligenceSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("ScreenIntelligenceSettingsView"));
    Defaults& d = defaults();
    // Decided once per pane. The debug section, the recording switch, the debug window switch and
    // the test button are created only when this is true, so their members may be touched only on
    // that path.
    const bool debug = d_.showDebugOptions ? d_.showDebugOptions()
                                           : AppConfiguration::Features::Debug::showDebugOptions(d);
    // Kept at the exact stored value, apart from the sliders, which hold whole steps: a stored
    // 0.333 is previewed as 0.333 while the slider stands at 33, until the user moves it.
    opacityValue_ = nonZero(d, kOpacityKey, 0.9);
    scaleValue_ = nonZero(d, kScaleKey, 1.0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // Header card with the master switch.
    auto* headerCard = new HeaderCard(this);
    auto* headerRow = new QHBoxLayout(headerCard);
    headerRow->setContentsMargins(16, 12, 16, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Screen Intelligence")), ScreenLook::font(11, QFont::DemiBold),
                                           ScreenLook::primaryText(), headerCard, false));
    auto* info = new QToolButton(headerCard);
    info->setAutoRaise(true);
    info->setFixedSize(18, 18);
    info->setToolTip(interfaceText(QStringLiteral("Learn how Screen Intelligence works")));
    info->setIcon([] {
        QPixmap pixmap(16, 16);
        // A new QPixmap holds undefined pixels, so it has to be cleared before the symbol is
        // painted over it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        PermissionLook::drawSymbol(p, QStringLiteral("info.circle"), QRectF(2, 2, 12, 12), ScreenLook::accent());
        return QIcon(pixmap);
    }());
    info_ = info;
    titleLine->addWidget(info);
    titleLine->addStretch();
    texts->addLayout(titleLine);
    texts->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Enable AI-powered screen understanding")), ScreenLook::font(9),
                                       ScreenLook::secondaryText(), headerCard));
    headerRow->addLayout(texts, 1);
    auto* master = screenSwitch(QString(), headerCard);
    master->setToolTip(interfaceText(QStringLiteral("Enable/disable screen intelligence features")));
    // Its label is the card's title beside it; a screen reader needs it on the switch.
    master->setAccessibleName(interfaceText(QStringLiteral("Screen Intelligence")));
    // Shows the stored choice without asking for the permission again; that check is made in
    // flipMaster when the user turns the switch on.
    master->setChecked(d.boolOr(S::kEnabledKey, false));
    master_ = master;
    headerRow->addWidget(master);
    column->addWidget(headerCard);
    // Uses clicked, not toggled: clicked is not emitted by setChecked, so flipMaster and the
    // permission sheet can move the switch without calling flipMaster again.
    connect(master_, &QAbstractButton::clicked, this, [this](bool on) { flipMaster(on); });
    connect(info_, &QAbstractButton::clicked, this, [this] {
        // open() returns at once, so the sheet lives on the heap and deletes itself when closed;
        // each click makes a new one.
        auto* sheet = new ScreenIntelligenceInfoModal(window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        infoModal_ = sheet;
        sheet->open();
    });

    if (debug) column->addWidget(buildDebugSection(debug));

    // Sounds.
    auto* sounds = new QWidget(this);
    auto* soundColumn = new QVBoxLayout(sounds);
    soundColumn->setContentsMargins(0, 0, 0, 0);
    soundColumn->setSpacing(16);
    success_ = picker(same(S::kSuccessSounds), d.stringOr(S::kSuccessSoundKey, S::kDefaultSuccessSound), 200, sounds);
    error_ = picker(same(S::kErrorSounds), d.stringOr(S::kErrorSoundKey, S::kDefaultErrorSound), 200, sounds);
    soundColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Success Sound")), success_));
    soundColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Error Sound")), error_));
    // Plays a sound by its stored name. An injected playSound replaces the catalogue entirely;
    // without one, a name the catalogue does not know stays silent.
    const auto play = [this](const QString& name) {
        if (d_.playSound) {
            d_.playSound(name);
            return;
        }
        SystemSoundManager& catalogue = SystemSoundManager::shared();
        if (const std::optional<SystemSound> sound = catalogue.getSoundByName(name)) catalogue.playSound(sound->id);
    };
    for (auto [box, key] : {std::pair{success_, S::kSuccessSoundKey}, std::pair{error_, S::kErrorSoundKey}}) {
        // Saves the choice first and then plays it as a sample. The signal comes only when the
        // index changes, so picking the same sound again is silent. The box, key and play function
        // are captured by value because the loop's variables are gone when the slot runs.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, key, play](int) {
            const QString name = box->currentData().toString();
            defaults().set(key, name);
            play(name);
        });
    }
    column->addWidget(divider(this));
    column->addWidget(new SettingsSection(interfaceText(QStringLiteral("Sound Effects")), sounds));
    column->addWidget(divider(this));

    // Cursor control.
    auto* cursor = new QWidget(this);
    auto* cursorColumn = new QVBoxLayout(cursor);
    cursorColumn->setContentsMargins(0, 0, 0, 0);
    cursorColumn->setSpacing(16);
    // The second text of each pair is what is stored, so a saved choice stays valid when the
    // interface language changes.
    movement_ = picker({{interfaceText(QStringLiteral("Instant")), "instant"}, {interfaceText(QStringLiteral("Human-like (Smooth)")), "smooth"}},
                       d.stringOr(S::kMovementKey, S::kDefaultMovement), 200, cursor);
    color_ = picker({{interfaceText(QStringLiteral("Cyan")), "cyan"}, {interfaceText(QStringLiteral("Green")), "green"}, {interfaceText(QStringLiteral("Orange")), "orange"},
                     {interfaceText(QStringLiteral("Purple")), "purple"}, {interfaceText(QStringLiteral("Red")), "red"}},
                    d.stringOr(S::kColorKey, S::kDefaultColor), 200, cursor);
    QList<std::pair<QString, QString>> styleNames;
    // Translates the shown name but stores the plain displayName, since refreshPreview turns the
    // stored text back into a style with highlightStyleFromName.
    for (HighlightStyle s : allHighlightStyles()) styleNames << std::pair{interfaceText(displayName(s)), displayName(s)};
    style_ = picker(styleNames, d.stringOr(S::kStyleKey, S::kDefaultStyle), 200, cursor);
    cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Movement")), movement_));
    cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Color")), color_));
    cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Style")), style_));
    for (auto [box, key] : {std::pair{movement_, S::kMovementKey}, std::pair{color_, S::kColorKey},
                            std::pair{style_, S::kStyleKey}}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, key](int) {
            defaults().set(key, box->currentData().toString());
            // The kind of movement is no part of the figure, and a needless refresh would restart
            // the animation.
            if (box != movement_) refreshPreview();
        });
    }

    // Builds one slider with its caption and hands both back through the reference parameters into
    // the members. The caption starts empty; refreshPreview at the end of the constructor fills
    // it.
    const auto sliderRow = [&](const QString& label, int min, int max, int value, QSlider*& slider, QLabel*& caption) {
        auto* holder = new QWidget(cursor);
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        slider = new QSlider(Qt::Horizontal, holder);
        // The visible label belongs to the row around the slider, so a screen reader needs the
        // name on the slider itself.
        slider->setAccessibleName(label);
        // The range must come before the value: a new QSlider runs from 0 to 99, so an opacity of
        // 100 set first would be cut to 99.
        slider->setRange(min, max);
        slider->setValue(value);
        slider->setFixedWidth(200);
        caption = ScreenLook::label(QString(), ScreenLook::caption(), ScreenLook::secondaryText(), holder, false);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setFixedWidth(200);
        v->addWidget(slider);
        v->addWidget(caption);
        cursorColumn->addWidget(new SettingsRow(label, holder));
    };
    // Whole percent, 10 to 100. Rounding matters: 0.29 * 100 is slightly below 29 in binary
    // floating point, and a plain cast to int would put the slider at 28.
    sliderRow(interfaceText(QStringLiteral("Opacity")), 10, 100, int(std::lround(opacityValue_ * 100)), opacity_, opacityCaption_);
    // Tenths, so 5 to 25 stands for a scale of 0.5 to 2.5; a stored 1.3 becomes 13.
    sliderRow(interfaceText(QStringLiteral("Size")), 5, 25, int(std::lround(scaleValue_ * 10)), size_, sizeCaption_);
    // Runs for each step while the user drags, not just on release. Position 75 becomes 0.75,
    // which is stored and then shown by refreshPreview; the member has to be set first because the
    // preview reads it.
    connect(opacity_, &QSlider::valueChanged, this, [this](int v) {
        opacityValue_ = v / 100.0;
        defaults().set(kOpacityKey, opacityValue_);
        refreshPreview();
    });
    // The reverse of the tenths above: position 13 becomes a scale of 1.3.
    connect(size_, &QSlider::valueChanged, this, [this](int v) {
        scaleValue_ = v / 10.0;
        defaults().set(kScaleKey, scaleValue_);
        refreshPreview();
    });

    auto* switching = new QWidget(cursor);
    auto* switchColumn = new QVBoxLayout(switching);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    switchColumn->setSpacing(10);
    autoHide_ = screenSwitch(interfaceText(QStringLiteral("Automatically hide highlights when switching apps")), switching);
    autoHide_->setToolTip(interfaceText(QStringLiteral("If enabled, highlights will disappear when you switch to another application.")));
    autoHide_->setChecked(storedOr(d, kAutoHideKey, true));
    restore_ = screenSwitch(interfaceText(QStringLiteral("Restore highlights when switching back")), switching);
    restore_->setToolTip(interfaceText(QStringLiteral("If enabled, highlights will reappear when you switch back to the application.")));
    restore_->setChecked(storedOr(d, kRestoreKey, true));
    // Restoring only makes sense for highlights that were hidden, so this switch follows the one
    // above it, here for the stored state and in the slot below for later changes.
    restore_->setEnabled(autoHide_->isChecked());
    switchColumn->addWidget(autoHide_);
    switchColumn->addWidget(restore_);
    cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("App Switching")), switching));
    autoMove_ = screenSwitch(interfaceText(QStringLiteral("Automatically move cursor to found text")), cursor);
    autoMove_->setToolTip(interfaceText(QStringLiteral("If enabled, the cursor will automatically glide to the first match found.")));
    autoMove_->setChecked(storedOr(d, kMoveKey, true));
    cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Auto-Move")), autoMove_));
    // Only enables or disables the restore switch. Its checked state and stored value stay, so
    // turning hiding back on brings the earlier choice back.
    connect(autoHide_, &QAbstractButton::toggled, this, [this](bool on) {
        defaults().set(kAutoHideKey, on);
        restore_->setEnabled(on);
    });
    connect(restore_, &QAbstractButton::toggled, this, [this](bool on) { defaults().set(kRestoreKey, on); });
    connect(autoMove_, &QAbstractButton::toggled, this, [this](bool on) { defaults().set(kMoveKey, on); });

    auto* previewColumn = new QVBoxLayout;
    previewColumn->setSpacing(8);
    previewColumn->addWidget(
        ScreenLook::label(interfaceText(QStringLiteral("Preview")), ScreenLook::caption(), ScreenLook::secondaryText(), cursor, false));
    // Has to exist before the first refreshPreview, which uses it without a null check.
    preview_ = new HighlightPreview(clock(), cursor);
    previewColumn->addWidget(preview_);
    cursorColumn->addLayout(previewColumn);

    if (debug) {
        auto* recording = new QWidget(cursor);
        auto* recordingColumn = new QVBoxLayout(recording);
        recordingColumn->setContentsMargins(0, 0, 0, 0);
        recordingColumn->setSpacing(4);
        hideFromRecording_ = screenSwitch(interfaceText(QStringLiteral("Hide from Screen Recording")), recording);
        hideFromRecording_->setChecked(d.boolOr(kHideFromRecordingKey, false));
        recordingColumn->addWidget(hideFromRecording_);
        recordingColumn->addWidget(ScreenLook::label(
            interfaceText(QStringLiteral("The X11 desktop cannot keep windows out of screen captures: highlights always show in them.")),
            ScreenLook::caption(), ScreenLook::secondaryText(), recording));
        cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Recording")), recording));
        // The setting is stored before the callback runs, so a listener that reads the key gets
        // the new value. The callback is optional.
        connect(hideFromRecording_, &QAbstractButton::toggled, this, [this](bool on) {
            defaults().set(kHideFromRecordingKey, on);
            if (d_.sharingChanged) d_.sharingChanged();
        });
        auto* debugWindow = screenSwitch(interfaceText(QStringLiteral("Open Debug Window on capture")), cursor);
        debugWindow->setToolTip(
            interfaceText(QStringLiteral("If enabled, the debug window will open every time screen intelligence is triggered.")));
        debugWindow->setChecked(d.boolOr(kDebugWindowKey, false));
        cursorColumn->addWidget(new SettingsRow(interfaceText(QStringLiteral("Debug")), debugWindow));
        connect(debugWindow, &QAbstractButton::toggled, this, [this](bool on) { defaults().set(kDebugWindowKey, on); });

        cursorColumn->addWidget(divider(cursor));
        auto* testRow = new QHBoxLayout;
        testRow->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Test cursor movement and highlighting.")),
                                             ScreenLook::caption(), ScreenLook::secondaryText(), cursor, false));
        testRow->addStretch();
        // The fill is the secondary text at a few percent, so it follows the palette with its text.
        QColor testFill = ScreenLook::secondaryText();
        testFill.setAlphaF(0.12f);
        auto* test = new PermissionButton(interfaceText(QStringLiteral("Open Cursor Test Window")),
                                          {testFill, ScreenLook::primaryText(),
                                           ScreenLook::secondaryText(), 6, 12, 6, ScreenLook::font(11),
                                           QStringLiteral("cursorarrow.click.2"), false},
                                          cursor);
        cursorTest_ = test;
        testRow->addWidget(test);
        cursorColumn->addLayout(testRow);
        // An injected opener takes the place of the shared test window.
        connect(test, &QAbstractButton::clicked, this, [this] {
            if (d_.openCursorTestWindow)
                d_.openCursorTestWindow();
            else
                CursorTestWindow::showShared();
        });
    }
    column->addWidget(new SettingsSection(interfaceText(QStringLiteral("Cursor Control")), cursor));
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column->addStretch();
    // Comes last because it reads the colour and style boxes and writes to the preview and both
    // captions. No signal has fired so far, so without this call the captions would be empty and
    // the preview would have no figure set.
    refreshPreview();
}

// Builds the section and returns it for the constructor to place between the header and the
// sounds. As there, each control gets its stored value before its slot is connected.
QWidget* ScreenIntelligenceSettingsView::buildDebugSection(bool) {
    Defaults& d = defaults();
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto* resize = screenSwitch(interfaceText(QStringLiteral("Resize screenshot to screen resolution")), content);
    resize->setToolTip(interfaceText(QStringLiteral(
        "Downscales Retina screenshots to logical screen resolution (e.g. 1440x900) to match coordinates.")));
    resize->setChecked(d.boolOr(kResizeKey, false));
    connect(resize, &QAbstractButton::toggled, this, [this](bool on) { defaults().set(kResizeKey, on); });
    v->addWidget(resize);
    grid_ = screenSwitch(interfaceText(QStringLiteral("Overlay Grid")), content);
    grid_->setToolTip(interfaceText(QStringLiteral("Draws a grid on the screenshot to help AI identify regions.")));
    grid_->setChecked(d.boolOr(kGridKey, false));
    v->addWidget(grid_);
    gridControls_ = new QWidget(content);
    auto* g = new QVBoxLayout(gridControls_);
    // The left indent shows that these controls belong to the grid switch above them.
    g->setContentsMargins(20, 0, 0, 0);
    g->setSpacing(8);
    auto* labels = screenSwitch(interfaceText(QStringLiteral("Show Grid Labels")), gridControls_);
    // Labels are on unless the user turned them off, hence storedOr; the neighbouring switches
    // default to off and can use boolOr directly.
    labels->setChecked(storedOr(d, kGridLabelsKey, true));
    connect(labels, &QAbstractButton::toggled, this, [this](bool on) { defaults().set(kGridLabelsKey, on); });
    g->addWidget(labels);
    // The title keeps its %1 and serves as a template: it is filled in once for the first caption
    // and again on each change.
    for (auto [title, key] : {std::pair{interfaceText(QStringLiteral("Grid Rows: %1")), kGridRowsKey},
                              std::pair{interfaceText(QStringLiteral("Grid Columns: %1")), kGridColumnsKey}}) {
        auto* row = new QHBoxLayout;
        const qint64 stored = d.intOr(key, 0);
        // A missing key reads as 0 and gives 20. The clamp comes before the narrowing to int:
        // 5000000000 does not fit in 32 bits, so it becomes 1000000 first, and the spin box's own
        // range then cuts it to 100.
        const int value = stored == 0 ? 20 : int(std::clamp<qint64>(stored, -1000000, 1000000));
        QLabel* caption = ScreenLook::label(title.arg(value), ScreenLook::font(11),
                                            ScreenLook::primaryText(), gridControls_, false);
        auto* stepper = new QSpinBox(gridControls_);
        // Set before the value, because a new QSpinBox runs from 0 to 99 and would cut 100 to 99.
        stepper->setRange(5, 100);
        // Applies to the arrows, counted from the present value: 7 steps to 12. Typing can still
        // enter a number between the steps, such as 23.
        stepper->setSingleStep(5);
        stepper->setValue(value);
        stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        row->addWidget(caption);
        row->addStretch();
        row->addWidget(stepper);
        g->addLayout(row);
        if (key == kGridRowsKey) gridRows_ = stepper;
        connect(stepper, &QSpinBox::valueChanged, this, [this, caption, title, key](int n) {
            defaults().set(key, n);
            caption->setText(title.arg(n));
        });
    }
    // Hidden rather than removed, so the rows, columns and labels keep their values while the grid
    // is off.
    gridControls_->setVisible(grid_->isChecked());
    v->addWidget(gridControls_);
    connect(grid_, &QAbstractButton::toggled, this, [this](bool on) {
        defaults().set(kGridKey, on);
        gridControls_->setVisible(on);
    });
    v->addWidget(divider(content));
    v->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Text Highlighting (Testing)")), ScreenLook::headline(),
                                   ScreenLook::primaryText(), content, false));
    text_ = new QLineEdit(d.stringOr(kTextKey, QString()), content);
    WindowParts::styleField(text_);  // a hairline that shows on the dark card too
    text_->setPlaceholderText(interfaceText(QStringLiteral("Text to highlight (e.g. 'session')")));
    text_->setToolTip(interfaceText(QStringLiteral("If this text is found in the screenshot, it will be highlighted in yellow.")));
    // textEdited comes only from the user's edits, not from setText, and it comes for each one, so
    // the stored text follows the field without a separate save.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) { defaults().set(kTextKey, t); });
    v->addWidget(text_);
    debugSection_ = new SettingsSection(interfaceText(QStringLiteral("Screenshot")), content);
    return debugSection_;
}

// Turning off is stored at once. Turning on is stored at once only when screen recording is
// already authorized; otherwise the switch goes back to off and the key is left alone until the
// permission sheet reports success.
void ScreenIntelligenceSettingsView::flipMaster(bool on) {
    if (!on) {
        defaults().set(S::kEnabledKey, false);
        return;
    }
    if (permissions().statusOf(Type::screenRecording) == Status::authorized) {
        defaults().set(S::kEnabledKey, true);
        return;
    }
    // Stays off until capture works; the sheet turns it on then.
    master_->setChecked(false);
    // One sheet at a time: while it is open, another flip only puts the switch back to off.
    if (permissionModal_) return;
    // The sheet's parent is the window, not this pane, so the pane may be destroyed while the
    // sheet is still open; the callback then finds a null pointer and does nothing.
    QPointer<ScreenIntelligenceSettingsView> self(this);
    auto* sheet = new ScreenRecordingPermissionModal(permissions(), clock(), [self] {
        if (!self) return;
        self->master_->setChecked(true);
        // Has to be written here, because setChecked emits no clicked and so does not reach
        // flipMaster.
        self->defaults().set(S::kEnabledKey, true);
    }, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    permissionModal_ = sheet;
    sheet->open();
}

void ScreenIntelligenceSettingsView::refreshPreview() {
    // Takes the selected style, or the stored name when the box has no selection; a name that
    // matches no style ends as circuit. Reading the box's data avoids the translated text it
    // shows.
    const HighlightStyle s =
        highlightStyleFromName(style_->currentIndex() >= 0 ? style_->currentData().toString()
                                                           : defaults().stringOr(S::kStyleKey, S::kDefaultStyle))
            .value_or(HighlightStyle::circuit);
    // Same order as for the style: the selection, then the stored name. An unknown name needs no
    // handling here, since highlightColor answers with cyan.
    const QString colorName = color_->currentIndex() >= 0 ? color_->currentData().toString()
                                                          : defaults().stringOr(S::kColorKey, S::kDefaultColor);
    // The base size stays 100 by 100 and the scale is passed beside it, so the size slider changes
    // only the scale.
    preview_->setFigure(HighlightFigure{S::highlightColor(colorName), s, QSizeF(100, 100), opacityValue_, scaleValue_});
    opacityCaption_->setText(opacityText(opacityValue_));
    // One decimal is enough because the slider moves in tenths: 13 gives 1.3x.
    sizeCaption_->setText(QString::asprintf("%.1fx", scaleValue_));
}
