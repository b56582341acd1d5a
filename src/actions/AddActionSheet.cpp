/*
 * Builds the editor for a user-defined voice action and the small sheet that collects test values
 * for it. The controls are views on member state: handlers change a member, then call
 * syncControls, which repaints the whole form from those members. The script is held once per
 * execution type, and the current type picks which copy is shown, tested and saved. Saving runs
 * the text through validationError before the action service gets it. A test goes from
 * initiateTest, through the values sheet when the script has placeholders, to runTest, whose
 * outcome comes back through a callback.
 */
#include "actions/AddActionSheet.h"

#include "actions/ActionButtons.h"
#include "actions/ActionPainting.h"
#include "app/SheetWindow.h"
#include "model/DesignTokens.h"
#include "model/SegmentedControl.h"
#include "model/WindowParts.h"
#include "platform/Platform.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

using namespace ActionPainting;

namespace {
const QString kAppleScript = QStringLiteral("applescript");
const QString kShell = QStringLiteral("shell");
const QString kWorkspace = QStringLiteral("nsworkspace");
constexpr int kMaxListHeight = 300;

// As tall as its content up to a limit, asked when the layout settles (after the
// style has given the fields their heights), so a short list shows no scroll bar.
class FittingScrollArea : public QScrollArea {
public:
    // The limit is a cap, not a fixed height: with 300, content of 120 gives 120 and content of
    // 500 gives 300 with scrolling.
    FittingScrollArea(int maxHeight, QWidget* parent) : QScrollArea(parent), maxHeight_(maxHeight) {}
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), contentHeight()}; }
    // The minimum equals the preferred height, so a layout cannot squeeze the list below what it
    // asks for.
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), contentHeight()}; }

private:
    int contentHeight() const {
        // The frame is drawn on both the top and bottom edge, hence twice its width. Before
        // setWidget there is no content and the height is 0.
        const int content = widget() ? widget()->sizeHint().height() + 2 * frameWidth() : 0;
        return std::min(maxHeight_, content);
    }
    int maxHeight_;
};

QWidget* band(QWidget* parent) {
    auto* w = new QWidget(parent);
    // A plain child widget does not paint its own background, so the role set below would have no
    // visible effect without this.
    w->setAutoFillBackground(true);
    // The role, not its colour: the band follows a new palette.
    w->setBackgroundRole(QPalette::Button);
    return w;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(142,142,147,0.35);"));
    return line;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    return plainLabel(text, uiFont(13, QFont::DemiBold), AppColors::primaryText(), parent);
}
}  // namespace

AddActionSheet::DetectedVariables AddActionSheet::detectVariables(const QString& script) {
    // The double-brace form comes first in the alternation, so {{city}} is not taken by the
    // single-brace branch. Groups 1 and 2 are name and default of the double form, group 3 is the
    // name of the single form. For "{{city:Rome}} in {unit}" the names are city and unit, and the
    // only default is city = Rome.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{([^}:]+)(?::([^}]*))?\}\}|\{([^\}]+)\})"));
    DetectedVariables out;
    QStringList names;
    for (auto it = pattern.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A group that took no part in the match starts at -1, which tells which of the two forms
        // was found.
        if (m.capturedStart(1) >= 0) {
            names << m.captured(1);
            // Testing the start rather than the text keeps an explicitly empty default: {{city:}}
            // stores an empty string, {{city}} stores nothing.
            if (m.capturedStart(2) >= 0) out.defaults.insert(m.captured(1), m.captured(2));
        } else if (m.capturedStart(3) >= 0) {
            names << m.captured(3);
        }
    }
    // Comparing UTF-32 gives true code point order; plain QString comparison goes by UTF-16 units
    // and would put characters above U+FFFF before some below it. The sort also brings equal names
    // together, which std::unique needs.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    out.names = names;
    return out;
}

// Steps from one grapheme boundary to the next until the finder returns -1. An "e" followed by a
// combining accent counts as 1 although the string has size 2; empty text counts as 0.
qsizetype AddActionSheet::graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// Checks run in a fixed order and the first failure is the one reported: blank fields, then script
// length, then a trigger already in use. Nothing is changed here; the caller trims the values
// again before it stores them.
std::optional<QString> AddActionSheet::validationError(const QString& title, const QString& trigger,
                                                       const QString& script, const QList<CustomAction>& existing,
                                                       const std::optional<QString>& editingId) {
    const QString t = title.trimmed(), v = trigger.trimmed(), s = script.trimmed();
    if (t.isEmpty() || v.isEmpty() || s.isEmpty()) return QStringLiteral("All fields are required");
    // The limit is inclusive and applies to the trimmed script: 1000 characters pass, 1001 are
    // refused.
    if (graphemeCount(s) > kMaxScriptLength)
        return QStringLiteral("Script is too long (max %1 characters)").arg(kMaxScriptLength);
    const QString lowered = v.toLower();
    for (const CustomAction& other : existing) {
        // An action being edited is in the list too, and without this skip it would collide with
        // its own unchanged trigger.
        if (editingId && other.id == *editingId) continue;
        // Triggers that differ only in case count as the same, so "Open Mail" is refused when
        // "open mail" exists. The message quotes the trigger as it was typed.
        if (other.trigger.toLower() == lowered)
            return QStringLiteral("Voice command '") + v + QStringLiteral("' is already used");
    }
    return std::nullopt;
}

// An unknown type gets an empty string, which makes syncControls hide the example line.
QString AddActionSheet::scriptPlaceholder(const QString& type) {
    if (type == kAppleScript) return QStringLiteral("Example: tell application \"Finder\" to activate");
    if (type == kShell) return QStringLiteral("Example: xdg-open https://example.org/search?q={{query}}");
    if (type == kWorkspace) return QStringLiteral("Example: NSWorkspace.shared.open(URL(string: \"https://example.org\")!)");
    return {};
}

// Builds header, form, banner and footer from top to bottom, and only then connects the two line
// edits and loads the action. syncControls touches nearly every control, so it must not run before
// all of them exist. An empty editingAction means a new action is being created.
AddActionSheet::AddActionSheet(std::optional<CustomAction> editingAction, Dependencies dependencies, QWidget* parent)
    : QDialog(parent), d_(dependencies), editingAction_(std::move(editingAction)) {
    setObjectName(QStringLiteral("addActionSheet"));
    SheetWindow::apply(this, editingAction_ ? QStringLiteral("Edit Action") : QStringLiteral("Create Action"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself after closing, so it has to be created with new, and a pointer
    // kept past that point dangles.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    QWidget* header = band(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 16);
    auto* headerTexts = new QVBoxLayout();
    headerTexts->setSpacing(4);
    headerTexts->addWidget(plainLabel(editingAction_ ? QStringLiteral("Edit Action") : QStringLiteral("Create Action"),
                                      uiFont(17, QFont::Bold), AppColors::primaryText(), header));
    headerTexts->addWidget(plainLabel(QStringLiteral("Define a custom voice command and its behavior"), uiFont(10),
                                      AppColors::secondaryText(), header));
    headerRow->addLayout(headerTexts, 1);
    auto* close = new WindowParts::CloseButton(header);
    close->setObjectName(QStringLiteral("addActionClose"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close, 0, Qt::AlignTop);
    root->addWidget(header);
    root->addWidget(divider(this));

    // The form.
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 14, 20, 10);
    column->setSpacing(8);
    column->addWidget(sectionTitle(QStringLiteral("Details"), form));
    titleField_ = new QLineEdit(form);
    titleField_->setPlaceholderText(QStringLiteral("Action Title"));
    column->addWidget(titleField_);
    triggerField_ = new QLineEdit(form);
    triggerField_->setPlaceholderText(QStringLiteral("Voice Trigger"));
    column->addWidget(triggerField_);
    column->addSpacing(-4);
    column->addWidget(plainLabel(QStringLiteral("Say this phrase to run the action"), uiFont(9), AppColors::secondaryText(), form));
    column->addSpacing(6);

    column->addWidget(sectionTitle(QStringLiteral("Implementation"), form));
    auto* typeRow = new QHBoxLayout();
    typeRow->setSpacing(8);
    typeRow->addWidget(plainLabel(QStringLiteral("Type"), uiFont(12), AppColors::primaryText(), form));
    auto* segmentBox = new WindowParts::SegmentedControl(form);
    segmentBox->setMaximumWidth(300);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(false);  // an unknown stored type selects none
    // The second item is the stored type name. It is also the button's property, by which
    // segment() and syncControls find the button, and the tail of its object name.
    const QList<std::pair<QString, QString>> kinds = {{QStringLiteral("AppleScript"), kAppleScript},
                                                      {QStringLiteral("Shell Script"), kShell},
                                                      {QStringLiteral("Web Address"), kWorkspace}};
    for (const auto& [text, value] : kinds) {
        QPushButton* b = segmentBox->addSegment(text);
        b->setObjectName(QStringLiteral("segment_") + value);
        b->setProperty("executionType", value);
        segments_->addButton(b);
        connect(b, &QAbstractButton::clicked, this, [this, value] { setExecutionType(value); });
    }
    // Offered so that a stored AppleScript action shows its type, but not to be chosen: nothing here runs it.
    segment(kAppleScript)->setEnabled(false);
    segment(kAppleScript)->setToolTip(QStringLiteral("AppleScript is not available on this system"));
    typeRow->addWidget(segmentBox);
    typeRow->addStretch(1);
    column->addLayout(typeRow);
    appleScriptNote_ = plainLabel(QStringLiteral("AppleScript is not available on this system; the script is kept as stored."),
                                  uiFont(10), systemOrange(), form);
    column->addWidget(appleScriptNote_);

    auto* scriptRow = new QHBoxLayout();
    scriptRow->addWidget(plainLabel(QStringLiteral("Script"), uiFont(12, QFont::Medium), AppColors::primaryText(), form));
    scriptRow->addStretch(1);
    scriptRow->addWidget(plainLabel(QStringLiteral("Use {{var}} for variables"), uiFont(9), AppColors::secondaryText(), form));
    scriptRow->addSpacing(8);
    auto* clear = new QPushButton(QStringLiteral("Clear"), form);
    clear->setObjectName(QStringLiteral("scriptClear"));
    clear->setFlat(true);
    clear->setFont(uiFont(10));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    AppColors::setTextColor(clear, AppColors::blueText());
    // Empties the script of the current type only; text entered under the other types stays.
    connect(clear, &QAbstractButton::clicked, this, [this] { setCurrentScript(QString()); });
    clearButton_ = clear;
    scriptRow->addWidget(clear);
    column->addLayout(scriptRow);
    scriptEditor_ = new QPlainTextEdit(form);
    scriptEditor_->setObjectName(QStringLiteral("scriptEditor"));
    scriptEditor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    scriptEditor_->setMinimumHeight(110);
    WindowParts::styleField(scriptEditor_);
    // Runs for typing and for setPlainText alike. The syncing_ check drops the second kind, so
    // text put in by syncControls is not written back and does not start a nested sync.
    connect(scriptEditor_, &QPlainTextEdit::textChanged, this, [this] {
        if (syncing_) return;
        scriptSlot(executionType_) = scriptEditor_->toPlainText();
        syncControls();
    });
    column->addWidget(scriptEditor_, 1);
    exampleLine_ = plainLabel(QString(), uiFont(10), AppColors::secondaryText(), form);
    exampleLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(exampleLine_);
    column->addSpacing(6);

    column->addWidget(sectionTitle(QStringLiteral("Verify"), form));
    auto* verify = new QHBoxLayout();
    verify->setSpacing(8);
    testButton_ = new QPushButton(QStringLiteral("Test Run"), form);
    testButton_->setObjectName(QStringLiteral("testRunButton"));
    // The symbol is drawn in a fixed colour, so it has to be drawn again when the palette changes.
    const auto playIcon = [b = testButton_] { b->setIcon(QIcon(symbolPixmap(QStringLiteral("play.fill"), 12, AppColors::primaryText()))); };
    playIcon();
    WindowParts::whenPaletteChanges(testButton_, playIcon);
    // Text and icon are taken away during a test; the minimum width keeps the button from
    // collapsing around the spinner.
    testButton_->setMinimumWidth(96);
    connect(testButton_, &QAbstractButton::clicked, this, &AddActionSheet::initiateTest);
    verify->addWidget(testButton_, 0, Qt::AlignTop);
    // While a test runs the spinner takes the label's place inside the button.
    auto* inButton = new QHBoxLayout(testButton_);
    inButton->setContentsMargins(0, 0, 0, 0);
    testSpinner_ = new SpinnerMark(14, systemBlue(), testButton_);
    inButton->addWidget(testSpinner_, 0, Qt::AlignCenter);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), form);
    stopButton_->setObjectName(QStringLiteral("testStopButton"));
    connect(stopButton_, &QAbstractButton::clicked, this, &AddActionSheet::stopTest);
    verify->addWidget(stopButton_, 0, Qt::AlignTop);
    resultRow_ = new QWidget(form);
    auto* result = new QHBoxLayout(resultRow_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    resultIcon_ = new QLabel(resultRow_);
    resultIcon_->setFixedSize(14, 14);
    result->addWidget(resultIcon_, 0, Qt::AlignTop);
    auto* scroll = new QScrollArea(resultRow_);
    scroll->setFixedHeight(30);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label follow the width of the scroll area, which its word wrap depends on.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // a bar in 30 pixels only when the text needs it
    resultLabel_ = new QLabel(scroll);
    resultLabel_->setObjectName(QStringLiteral("testResultMessage"));
    // The message may hold whatever the script printed; as plain text, tags in it are shown
    // instead of being interpreted.
    resultLabel_->setTextFormat(Qt::PlainText);
    resultLabel_->setWordWrap(true);
    resultLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultLabel_->setFont(Typography::monospaced(10));
    scroll->setWidget(resultLabel_);
    result->addWidget(scroll, 1);
    verify->addWidget(resultRow_, 1);
    // Without a result the button keeps its own width instead of taking the row.
    verify->addStretch(0);
    column->addLayout(verify);
    root->addWidget(form, 1);

    // Banner.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("validationBanner"));
    banner_->setAutoFillBackground(true);
    // Changes a copy of the palette and sets it on the banner alone, so the orange does not spread
    // to the rest of the dialog.
    QPalette bannerPalette = banner_->palette();
    bannerPalette.setColor(QPalette::Window, AppColors::buttonFill(systemOrange()));  // white text at 4.5:1
    banner_->setPalette(bannerPalette);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(20, 8, 20, 8);
    bannerRow->setSpacing(6);
    auto* bannerIcon = new QLabel(banner_);
    bannerIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 13, Qt::white));
    bannerRow->addWidget(bannerIcon);
    bannerText_ = plainLabel(QString(), uiFont(12), Qt::white, banner_);
    bannerText_->setObjectName(QStringLiteral("validationMessage"));
    bannerRow->addWidget(bannerText_, 1);
    root->addWidget(banner_);
    root->addWidget(divider(this));

    // Footer.
    QWidget* footer = band(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel->setObjectName(QStringLiteral("addActionCancel"));
    // Buttons in a QDialog are auto-default, so a focused Cancel would otherwise take over the
    // Enter key from Save.
    cancel->setAutoDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel);
    footerRow->addStretch(1);
    saveButton_ = new QPushButton(editingAction_ ? QStringLiteral("Save Changes") : QStringLiteral("Create Action"), footer);
    saveButton_->setObjectName(QStringLiteral("addActionSave"));
    saveButton_->setDefault(true);
    saveButton_->setMinimumWidth(100);
    // A style sheet replaces the native look, including the greyed state, so the disabled colour
    // has to be given here as well.
    saveButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; }"
        "QPushButton:disabled { background: rgba(0,122,255,0.4); }").arg(AppColors::buttonFill(systemBlue()).name()));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveAction(); });
    footerRow->addWidget(saveButton_);
    root->addWidget(footer);

    connect(titleField_, &QLineEdit::textChanged, this, &AddActionSheet::syncControls);
    connect(triggerField_, &QLineEdit::textChanged, this, &AddActionSheet::syncControls);
    // Covers each way of finishing, by saving or by cancelling. A test may be waiting for its
    // delay or already running, and the two are ended differently.
    connect(this, &QDialog::finished, this, [this] {
        // Nothing of a test outlives the editor.
        if (Clock* c = clock()) c->cancel(testDelay_);
        if (testRun_) actions().stopTestAction(testRun_);
    });
    loadData();
    // loadData returns early for a new action, so this call gives the controls their first state
    // in that case.
    syncControls();
}

AddActionSheet::~AddActionSheet() = default;

// A service handed in by the creator wins over the shared one; it is used by pointer and must live
// as long as the dialog.
ActionService& AddActionSheet::actions() const { return d_.actions ? *d_.actions : ActionService::shared(); }
// The result may be null, and runTest then does without the delay.
Clock* AddActionSheet::clock() const { return d_.clock ? d_.clock : Platform::shared().clock; }

// Maps a type to the member holding its script, so that switching types back and forth loses no
// text. Any type other than the shell and workspace ones, including an unknown stored one, lands
// in appleScript_.
QString& AddActionSheet::scriptSlot(const QString& type) {
    if (type == kShell) return shellScript_;
    if (type == kWorkspace) return nsWorkspaceScript_;
    return appleScript_;
}

// The cast is needed because scriptSlot hands out a writable reference. Here the slot is only
// read, and the caller gets a copy.
QString AddActionSheet::currentScript() const { return const_cast<AddActionSheet*>(this)->scriptSlot(executionType_); }

void AddActionSheet::setCurrentScript(const QString& script) {
    scriptSlot(executionType_) = script;
    syncControls();
}

// The type must change before the sync, which then loads the new type's script into the editor.
// The old type's text is already in its slot, since each edit is stored as it happens.
void AddActionSheet::setExecutionType(const QString& type) {
    executionType_ = type;
    syncControls();
}

// Returns null for a type that has no button.
QAbstractButton* AddActionSheet::segment(const QString& type) const {
    for (QAbstractButton* b : segments_->buttons())
        if (b->property("executionType").toString() == type) return b;
    return nullptr;
}

// Fills only the slot of the stored type. Setting the two line edits already triggers syncs with
// the type still at its old value; the last sync shows the final state.
void AddActionSheet::loadData() {
    if (!editingAction_) return;
    titleField_->setText(editingAction_->title);
    triggerField_->setText(editingAction_->trigger);
    executionType_ = editingAction_->executionType;
    scriptSlot(executionType_) = editingAction_->script;
    syncControls();
}

// Covers just the blank-field part of validationError, cheap enough for each keystroke. A script
// that is too long or a trigger already taken still leaves Save enabled and is reported by the
// banner on saving.
bool AddActionSheet::isFormValid() const {
    return !titleField_->text().trimmed().isEmpty() && !triggerField_->text().trimmed().isEmpty() &&
           !currentScript().trimmed().isEmpty();
}

// Writes the member state into the controls and can be called at any time after construction. New
// state that should be visible needs its line here, and code that changes a member must end with
// this call.
void AddActionSheet::syncControls() {
    syncing_ = true;
    // Replacing the text moves the cursor and clears the undo history, so it is done only when
    // editor and slot differ. After a normal keystroke they are already equal.
    if (scriptEditor_->toPlainText() != currentScript()) scriptEditor_->setPlainText(currentScript());
    syncing_ = false;
    // The button group is not exclusive, so this loop is what keeps the checked segment in step
    // with the type, also after a click has toggled a button by itself.
    for (QAbstractButton* b : segments_->buttons()) b->setChecked(b->property("executionType").toString() == executionType_);
    appleScriptNote_->setVisible(executionType_ == kAppleScript);
    exampleLine_->setText(scriptPlaceholder(executionType_));
    exampleLine_->setVisible(!exampleLine_->text().isEmpty());
    clearButton_->setVisible(!currentScript().isEmpty());
    saveButton_->setEnabled(isFormValid());
    testButton_->setEnabled(!currentScript().isEmpty() && !isTesting_);
    testButton_->setText(isTesting_ ? QString() : QStringLiteral("Test Run"));
    testButton_->setIcon(isTesting_ ? QIcon() : QIcon(symbolPixmap(QStringLiteral("play.fill"), 12, AppColors::primaryText())));
    testSpinner_->setVisible(isTesting_);
    stopButton_->setVisible(isTesting_);
    resultRow_->setVisible(showTestResult_);
    resultIcon_->setPixmap(isTestSuccessful_ ? symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14, systemGreen())
                                             : symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, systemRed()));
    resultLabel_->setText(testResultMessage_);
    QPalette pal = resultLabel_->palette();
    pal.setColor(QPalette::WindowText, isTestSuccessful_ ? AppColors::primaryText() : AppColors::redText());
    resultLabel_->setPalette(pal);
    banner_->setVisible(showValidationError_);
    bannerText_->setText(validationErrorMessage_);
}

void AddActionSheet::showBanner(const QString& message) {
    validationErrorMessage_ = message;
    showValidationError_ = true;
    syncControls();
}

// Hides an earlier banner first, so that a corrected form does not keep its old message. On
// refusal the dialog stays open with the new one. The full check is made here because Save being
// enabled only proves that no field is blank.
bool AddActionSheet::saveAction() {
    showValidationError_ = false;
    syncControls();
    const std::optional<QString> editingId = editingAction_ ? std::optional<QString>(editingAction_->id) : std::nullopt;
    if (const auto problem = validationError(titleField_->text(), triggerField_->text(), currentScript(),
                                             actions().customActions(), editingId)) {
        showBanner(*problem);
        return false;
    }
    const QString title = titleField_->text().trimmed();
    const QString trigger = triggerField_->text().trimmed();
    const QString script = currentScript().trimmed();
    // Editing keeps the identifier of the action. In both cases only the script of the current
    // type is handed over; text under the other types is dropped with the dialog.
    if (editingAction_) actions().updateCustomAction(editingAction_->id, title, trigger, script, executionType_);
    else actions().addCustomAction(title, trigger, script, executionType_);
    // Closing emits finished, whose handler ends a test that is still going.
    accept();
    return true;
}

// Starts a test at once when the script has no placeholders, otherwise opens the values sheet and
// leaves the start to performTestWithVariables. A call during a running test does nothing.
void AddActionSheet::initiateTest() {
    if (isTesting_) return;
    showTestResult_ = false;
    showValidationError_ = false;
    const QString script = currentScript().trimmed();
    const DetectedVariables found = detectVariables(script);
    if (found.names.isEmpty()) {
        // Values from an earlier script with placeholders must not reach this run.
        variableValues_.clear();
        runTest(script);
        return;
    }
    detectedVariables_ = found.names;
    // Each test starts again from the defaults in the script, so values typed for the previous run
    // are gone. This must come before the sheet is built, as the sheet fills its fields from this
    // table.
    variableValues_ = found.defaults;
    syncControls();
    if (variablesSheet_) variablesSheet_->close();
    // The callbacks look up variablesSheet_ when a button is pressed, by which time it points to
    // this sheet. It is a QPointer and turns null once the sheet has deleted itself.
    variablesSheet_ = new TestVariablesSheet(
        detectedVariables_, variableValues_, [this] { performTestWithVariables(); },
        [this] {
            if (variablesSheet_) variablesSheet_->reject();
        },
        this);
    variablesSheet_->open();
}

// Called by the sheet's run button. By now its edits are in variableValues_, so the sheet can
// close before the run starts.
void AddActionSheet::performTestWithVariables() {
    if (variablesSheet_) variablesSheet_->accept();
    runTest(currentScript().trimmed());
}

// Marks the test as running, waits kTestDelayMs and then hands the script to the action service.
// isTesting_ stays set until deliver, or stopTest during the delay, clears it.
void AddActionSheet::runTest(const QString& script) {
    isTesting_ = true;
    stopRequested_ = false;
    syncControls();
    // Type and values are copied now because the form stays editable during the delay; the test
    // uses what was there when it was started.
    const QString type = executionType_;
    const ActionService::ParameterMap values = variableValues_;
    // Takes the outcome of a run and puts the form back: the run id returns to 0, the result row
    // appears and the button is usable again.
    auto deliver = [this](const ActionService::TestResult& r) {
        testRun_ = 0;
        isTestSuccessful_ = r.success;
        testResultMessage_ = r.message;
        showTestResult_ = true;
        isTesting_ = false;
        syncControls();
    };
    auto start = [this, script, type, values, deliver] {
        // The timer has fired, so its id is dropped; stopTest uses it to tell whether the test is
        // still waiting.
        testDelay_ = Clock::kNoTimer;
        if (stopRequested_) {
            deliver({false, QStringLiteral("Stopped")});
            return;
        }
        testRun_ = actions().testAction(script, type, values, this, deliver);
    };
    if (Clock* c = clock()) testDelay_ = c->singleShot(kTestDelayMs, this, start);
    else start();
}

// Ends a test in either of its two phases, the delay or the actual run. Without a test it does
// nothing.
void AddActionSheet::stopTest() {
    if (!isTesting_) return;
    stopRequested_ = true;
    // Still in the delay: the cancelled timer will never lead to deliver, so the "Stopped" result
    // is written here. A timer id exists only if there was a clock, which is why clock() is used
    // without a null check.
    if (testDelay_ != Clock::kNoTimer) {
        clock()->cancel(testDelay_);
        testDelay_ = Clock::kNoTimer;
        isTestSuccessful_ = false;
        testResultMessage_ = QStringLiteral("Stopped");
        showTestResult_ = true;
        isTesting_ = false;
        syncControls();
        return;
    }
    // Already running: this only asks for the stop. The form keeps showing a running test until
    // deliver gets the result.
    if (testRun_) actions().stopTestAction(testRun_);
}

// Shows one field per variable and writes edits through the values reference, so the table must
// outlive the sheet. The two buttons only call the callbacks; closing the sheet is left to those.
TestVariablesSheet::TestVariablesSheet(QStringList variables, QMap<QString, QString>& values,
                                       std::function<void()> onRun, std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), variables_(std::move(variables)), values_(values) {
    setObjectName(QStringLiteral("testVariablesSheet"));
    SheetWindow::apply(this, QStringLiteral("Enter Test Values"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    QLabel* heading = plainLabel(QStringLiteral("Enter Test Values"), uiFont(13, QFont::DemiBold), AppColors::primaryText(), this);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel* hint = plainLabel(QStringLiteral("This script requires variables. Enter values to use for this test run."),
                              uiFont(10), AppColors::secondaryText(), this);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* scroll = new FittingScrollArea(kMaxListHeight, this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(16);
    for (const QString& name : variables_) {
        auto* row = new QVBoxLayout();
        row->setSpacing(4);
        row->addWidget(plainLabel(name, uiFont(10, QFont::Medium), AppColors::primaryText(), list));
        // A variable without a default starts empty and gets no entry in the table until the user
        // types something.
        auto* field = new QLineEdit(values_.value(name), list);
        field->setPlaceholderText(QStringLiteral("Value for ") + name);
        // textEdited fires for user input but not for setText, so filling a field from code leaves
        // the table as it was.
        connect(field, &QLineEdit::textEdited, this, [this, name](const QString& text) { values_.insert(name, text); });
        fields_.insert(name, field);
        row->addWidget(field);
        rows->addLayout(row);
    }
    // The rows are complete before the list goes into the scroll area, whose height is taken from
    // the list's size hint.
    scroll->setWidget(list);
    scroll->setMaximumHeight(kMaxListHeight);
    column->addWidget(scroll);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setAutoDefault(false);
    runButton_ = new QPushButton(QStringLiteral("Run Test"), this);
    runButton_->setDefault(true);
    runButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; }")
                                  .arg(AppColors::buttonFill(systemBlue()).name()));
    connect(cancelButton_, &QAbstractButton::clicked, this, [onCancel] { if (onCancel) onCancel(); });
    connect(runButton_, &QAbstractButton::clicked, this, [onRun] { if (onRun) onRun(); });
    buttons->addWidget(cancelButton_);
    buttons->addWidget(runButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The width is fixed, so this settles the height, with the list adding at most kMaxListHeight.
    adjustSize();
}

// Returns null for a name that is not among the variables.
QLineEdit* TestVariablesSheet::field(const QString& name) const { return fields_.value(name); }
