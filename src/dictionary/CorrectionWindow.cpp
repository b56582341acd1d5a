/*
 * Shows a small panel with a wrong text and its correction, stores the pair in the dictionary and
 * puts the correction into the window the selection came from. recordTargetWindow() has to run
 * before show(), while that window is still in front. Saving hides the panel and then goes through
 * timed steps: activate the target, wait until it is in front, replace through accessibility, else
 * paste. Recapturing hides the panel, reads the selection again and shows it once more. Both
 * sequences carry a generation number, so steps of a superseded run stop quietly.
 */
#include "dictionary/CorrectionWindow.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "delivery/ClipboardManager.h"
#include "delivery/SelectedTextCapture.h"
#include "dictionary/DictionaryManager.h"
#include "notify/NotificationService.h"
#include "platform/Accessibility.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "platform/WindowActivation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <QtMath>

namespace {
QString text(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

const QString kAppIcon = QStringLiteral(":/Wispertail_Wispertail.bundle/Assets/Icons/wispertail.svg");

// The panel is a dark heads-up surface whatever the desktop's theme, so its colours are its own.
const QColor kSurface = AppColors::Surface::correctionCard();
// The last value is the alpha out of 255: 36 is about 14% white over whatever lies beneath.
const QColor kSurfaceEdge(255, 255, 255, 36);
const QColor kPrimaryText = AppColors::Surface::correctionText();
const QColor kSecondaryText = AppColors::Surface::correctionSecondaryText();
const QColor kPlaceholderText(255, 255, 255, 90);
const QColor kFieldBackground(255, 255, 255, 22);
const QColor kBlue(10, 132, 255);
const QColor kPurple(175, 82, 222);

QString nameOf(const RunningApplication& app) {
    return app.localizedName.isEmpty() ? QStringLiteral("Unknown") : app.localizedName;
}

void setTextColors(QWidget* widget, const QColor& color) {
    // Starts from the widget's own palette, so roles not named here keep their colours. The
    // transparent base lets the card or the field box show through a line edit.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::PlaceholderText, kPlaceholderText);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 150));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    widget->setPalette(palette);
}

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal, const QString& family = {}) {
    // The family's name is not used: any non-empty one selects the monospaced font.
    return family.isEmpty() ? Typography::font(pixels, weight) : Typography::monospaced(pixels, weight);
}

// A symbol drawn in one colour, or filled with the panel's purple-to-blue gradient.
QPixmap symbol(const QString& name, int size, const QColor& color, bool gradient = false, qreal ratio = 2.0) {
    // For a gradient the symbol is first drawn in plain white, because only its shape matters in
    // that case.
    QImage picture = SymbolIcons::image(name, size, gradient ? QColor(Qt::white) : color, ratio);
    if (picture.isNull()) return {};
    if (gradient) {
        QPainter painter(&picture);
        // SourceIn keeps the alpha already in the picture and takes the colour from the fill, so
        // the gradient appears inside the symbol's shape and nowhere else.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient fill(QPointF(0, 0), QPointF(size, size));
        fill.setColorAt(0, kPurple);
        fill.setColorAt(1, kBlue);
        painter.fillRect(QRectF(0, 0, size, size), fill);
    }
    return QPixmap::fromImage(picture);
}
}  // namespace

namespace correction_panel {

// The frameless surface: a rounded dark card.
class Panel : public QWidget {
public:
    explicit Panel(bool compositing)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        // Lets the area outside the rounded corners stay see-through, since the card is painted by
        // paintEvent() alone.
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(CorrectionWindow::kWidth, CorrectionWindow::kHeight);
        // Without a compositing manager transparent pixels would show black: cut the corners away instead.
        if (!compositing) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 12, 12);
            setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
    }
    std::function<void()> onEscape;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kSurfaceEdge, 1));
        p.setBrush(kSurface);
        // A one-pixel pen is centred on its path. Moving the path in by half a pixel keeps the
        // whole edge inside the widget instead of clipping its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Dragged by its background: the window manager moves it where it can, else we do.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        dragOffset_.reset();
        // When the window manager takes over the drag, dragOffset_ stays empty and
        // mouseMoveEvent() leaves the position alone, so the two do not compete.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        // Remembers where inside the panel it was gripped. Pressed at (500, 300) with the panel at
        // (400, 250), the offset is (100, 50); a pointer at (520, 310) then puts the panel at
        // (420, 260).
        dragOffset_ = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragOffset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragOffset_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        dragOffset_.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::optional<QPoint> dragOffset_;
};

// The rounded box behind the correction field.
class FieldBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kFieldBackground);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Cancel (bordered) and Save & Replace (filled blue; grey and dimmed while disabled).
class PanelButton : public QPushButton {
public:
    PanelButton(const QString& label, bool prominent, QWidget* parent) : QPushButton(parent), prominent_(prominent) {
        setText(label);
        setAutoDefault(false);
        setFont(pixelFont(11, prominent ? QFont::DemiBold : QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        // A click does not take the keyboard focus from the text fields, so typing can go on
        // afterwards.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 12};
    }
    // The same as the preferred size, so a layout does not squeeze the button below its label and
    // padding.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (prominent_) {
            // The opacity covers the title as well as the fill. Disabled, the grey's alpha of 77
            // (about 30%) is dimmed again by 0.6 to roughly 18%.
            p.setOpacity(isEnabled() ? 1.0 : 0.6);
            p.setPen(Qt::NoPen);
            // Deep enough for the white title at 4.5:1.
            const QColor fill = AppColors::buttonFill(kBlue);
            p.setBrush(isEnabled() ? (isDown() ? fill.darker(120) : fill) : QColor(142, 142, 147, 77));
            p.drawRoundedRect(box, 6, 6);
            p.setPen(Qt::white);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 60), 1));
            p.setBrush(QColor(255, 255, 255, isDown() ? 40 : 22));
            p.drawRoundedRect(box, 6, 6);
            p.setPen(kPrimaryText);
        }
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool prominent_;
};

// The recapture button: a viewfinder, or turning arrows while a capture runs.
class RecaptureButton : public QAbstractButton {
public:
    explicit RecaptureButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(16, 16);
    }
    void setCapturing(bool capturing) {
        capturing_ = capturing;
        angle_ = 0;
        // Disabled during a capture, so a second click does not arrive; captureSelection() also
        // checks for itself, as it can be called without the button.
        setEnabled(!capturing);
        update();
    }
    void setAngle(qreal degrees) {
        angle_ = degrees;
        update();
    }
    bool capturing() const { return capturing_; }
    QString symbolName() const {
        return capturing_ ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("text.viewfinder");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap image = symbol(symbolName(), 13, kBlue);
        // The origin moves to the centre before the rotation. The 13-pixel symbol is then drawn
        // from -6.5 to 6.5 and turns on the spot rather than around a corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(angle_);
        if (!capturing_ && isDown()) p.setOpacity(0.6);
        p.drawPixmap(QRectF(-6.5, -6.5, 13, 13), image, QRectF(image.rect()));
    }

private:
    bool capturing_ = false;
    qreal angle_ = 0;
};

}  // namespace correction_panel

using correction_panel::FieldBox;
using correction_panel::Panel;
using correction_panel::PanelButton;
using correction_panel::RecaptureButton;

CorrectionWindow::Dependencies CorrectionWindow::sharedDependencies() {
    const Platform& platform = Platform::shared();
    Dependencies d;
    d.clock = platform.clock;
    d.workspace = platform.workspace;
    d.windows = platform.windowActivation;
    d.accessibility = platform.accessibility;
    d.screens = platform.screenGeometry;
    d.captureSelectedText = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        SelectedTextCapture::shared().captureSelectedTextAsync(context, std::move(done));
    };
    d.paste = [](const QString& text) {
        return ClipboardManager::shared().pasteWithRestore(text, kPasteRestoreDelayMs);
    };
    d.notify = [](const QString& title, const QString& message) {
        NotificationService::shared().showNotification(title, message, std::nullopt, std::nullopt, std::nullopt,
                                                       NotificationService::NotificationType::system);
    };
    d.screenUnderPointer = []() -> std::optional<ScreenArea> {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // The pointer may be on no screen; show() then falls back to the primary one.
        if (!screen) return std::nullopt;
        return ScreenArea{screen->availableGeometry(), screen->name()};
    };
    // Lets recordTargetWindow() recognise the panel's own process; a value of 0 would switch that
    // check off.
    d.ownProcessId = QCoreApplication::applicationPid();
    return d;
}

CorrectionWindow::CorrectionWindow(QObject* parent) : CorrectionWindow(sharedDependencies(), parent) {}

CorrectionWindow::CorrectionWindow(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // The panel and its fields exist from here on, which is why the other methods use panel_,
    // wrongField_ and correctField_ without a null check.
    buildContent();
}

CorrectionWindow::~CorrectionWindow() {
    // The timer callbacks capture this object, so whichever of them are still pending must go
    // before it does.
    if (d_.clock) {
        d_.clock->cancel(captureTimer_);
        d_.clock->cancel(spinTimer_);
        d_.clock->cancel(replaceTimer_);
    }
}

QString CorrectionWindow::notReplacedTitle() { return QStringLiteral("Text Not Replaced"); }
QString CorrectionWindow::windowGoneMessage() {
    return QStringLiteral("The window the selection came from is closed. Nothing was pasted.");
}
QString CorrectionWindow::windowNotInFrontMessage() {
    return QStringLiteral("The window the selection came from could not be brought to the front. Nothing was pasted.");
}
QString CorrectionWindow::noWindowMessage() {
    return QStringLiteral("No window was in front when the correction started. Nothing was pasted.");
}

void CorrectionWindow::buildContent() {
    // Without screen information the panel is built as if nothing were compositing, which cuts its
    // corners instead of risking black ones. The widgets made below have the panel as parent or
    // ancestor, so it frees them and the member pointers to them stay valid as long as it lives.
    panel_ = std::make_unique<Panel>(d_.screens && d_.screens->isCompositing());
    panel_->setObjectName(QStringLiteral("correctionWindow"));
    panel_->setWindowTitle(text("correction_assistant_title"));
    panel_->onEscape = [this] { close(); };
    setTextColors(panel_.get(), kPrimaryText);

    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The gaps are explicit so the one above the buttons can grow into the flexible space.
    layout->setSpacing(0);

    // Header: the application's icon beside the title and subtitle.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->setSpacing(12);
    auto* icon = new QLabel(panel_.get());
    icon->setObjectName(QStringLiteral("correctionIcon"));
    icon->setFixedSize(32, 32);
    // The application's own icon comes first; the bundled picture stands in when none was set.
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull()) appIcon = QIcon(kAppIcon);
    icon->setPixmap(appIcon.pixmap(QSize(32, 32), 2.0));
    icon->setScaledContents(true);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(text("correction_assistant_title"), panel_.get());
    title->setObjectName(QStringLiteral("correctionTitle"));
    title->setFont(pixelFont(13, QFont::DemiBold));
    setTextColors(title, kPrimaryText);
    auto* subtitle = new QLabel(text("correction_assistant_subtitle"), panel_.get());
    subtitle->setObjectName(QStringLiteral("correctionSubtitle"));
    subtitle->setFont(pixelFont(11));
    setTextColors(subtitle, kSecondaryText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addSpacing(12);

    // The wrong text, editable, with the recapture button.
    auto* wrongRow = new QHBoxLayout;
    wrongRow->setContentsMargins(12, 0, 12, 0);
    wrongRow->setSpacing(6);
    auto* quote = new QLabel(panel_.get());
    quote->setObjectName(QStringLiteral("quoteSymbol"));
    quote->setFixedSize(11, 11);
    quote->setPixmap(symbol(QStringLiteral("quote.opening"), 11, kSecondaryText));
    quote->setScaledContents(true);
    wrongRow->addWidget(quote);
    wrongField_ = new QLineEdit(panel_.get());
    wrongField_->setObjectName(QStringLiteral("wrongText"));
    wrongField_->setPlaceholderText(text("original_text_placeholder"));
    wrongField_->setFrame(false);
    wrongField_->setFont(pixelFont(11, QFont::Normal, QStringLiteral("monospace")));
    wrongField_->setFixedHeight(16);
    setTextColors(wrongField_, kSecondaryText);
    // Sends the field's keys through eventFilter() first, which handles Escape and the editing
    // shortcuts.
    wrongField_->installEventFilter(this);
    wrongRow->addWidget(wrongField_, 1);
    recaptureButton_ = new RecaptureButton(panel_.get());
    recaptureButton_->setObjectName(QStringLiteral("recaptureButton"));
    recaptureButton_->setToolTip(text("recapture_help"));
    connect(recaptureButton_, &QAbstractButton::clicked, this, &CorrectionWindow::captureSelection);
    wrongRow->addWidget(recaptureButton_);
    layout->addLayout(wrongRow);
    layout->addSpacing(12);

    // The correction.
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(12, 0, 12, 0);
    auto* box = new FieldBox(panel_.get());
    box->setObjectName(QStringLiteral("correctionBox"));
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(8);
    auto* wand = new QLabel(box);
    wand->setObjectName(QStringLiteral("wandSymbol"));
    wand->setFixedSize(15, 15);
    wand->setPixmap(symbol(QStringLiteral("wand.and.stars"), 15, kBlue, true));
    wand->setScaledContents(true);
    inner->addWidget(wand);
    correctField_ = new QLineEdit(box);
    correctField_->setObjectName(QStringLiteral("correctText"));
    correctField_->setPlaceholderText(text("type_correction_placeholder"));
    correctField_->setFrame(false);
    correctField_->setFont(pixelFont(13));
    correctField_->setFixedHeight(20);
    setTextColors(correctField_, kPrimaryText);
    correctField_->installEventFilter(this);
    // Also fires when show() fills the field, so the button follows text set by the program as
    // well as typing. It can be called before saveButton_ exists, hence the null check in
    // updateSaveButton().
    connect(correctField_, &QLineEdit::textChanged, this, &CorrectionWindow::updateSaveButton);
    connect(correctField_, &QLineEdit::returnPressed, this, [this] {
        // Return follows the same rule as the button: a correction of nothing but spaces is not
        // saved.
        if (!correctField_->text().trimmed().isEmpty()) saveAndReplace();
    });
    inner->addWidget(correctField_, 1);
    boxRow->addWidget(box);
    layout->addLayout(boxRow);

    layout->addSpacing(12);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 12);
    buttons->setSpacing(12);
    cancelButton_ = new PanelButton(text("cancel_button"), false, panel_.get());
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QAbstractButton::clicked, this, &CorrectionWindow::close);
    saveButton_ = new PanelButton(text("save_and_replace_button"), true, panel_.get());
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton_, &QAbstractButton::clicked, this, &CorrectionWindow::saveAndReplace);
    buttons->addWidget(cancelButton_, 1);
    buttons->addWidget(saveButton_, 1);
    layout->addLayout(buttons);
    updateSaveButton();
}

// Returning true consumes the event, false passes it on to the field. Keys other than Escape and
// the four editing shortcuts take the second way and are typed as usual.
bool CorrectionWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field || (field != wrongField_ && field != correctField_)) return QObject::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        // Qt asks with ShortcutOverride before it delivers the KeyPress. Accepting the question
        // keeps an application shortcut from taking the key, and acting on the KeyPress alone
        // keeps the panel from closing at the question already.
        if (event->type() == QEvent::KeyPress) close();
        event->accept();
        return true;
    }
    // Control with the letter alone: Shift (or any other modifier) makes it another shortcut.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // An exact comparison, so Control+Shift+V is left to others. The keypad flag was removed
    // beforehand because it says where the key sits, not what was held with it.
    if (mods != Qt::ControlModifier) return false;
    std::function<void()> action;
    switch (key->key()) {
    case Qt::Key_X: action = [field] { field->cut(); }; break;
    case Qt::Key_C: action = [field] { field->copy(); }; break;
    case Qt::Key_V: action = [field] { field->paste(); }; break;
    case Qt::Key_A: action = [field] { field->selectAll(); }; break;
    default: return false;
    }
    // As with Escape, the question is merely accepted; acting on it too would paste twice for one
    // key press.
    if (event->type() == QEvent::KeyPress) action();
    event->accept();
    return true;
}

void CorrectionWindow::updateSaveButton() {
    if (saveButton_) saveButton_->setEnabled(isSaveEnabled());
}

bool CorrectionWindow::isSaveEnabled() const { return !correctField_->text().trimmed().isEmpty(); }

QWidget* CorrectionWindow::window() const { return panel_.get(); }

bool CorrectionWindow::isVisible() const { return panel_->isVisible(); }

QString CorrectionWindow::wrongText() const { return wrongField_->text(); }

QString CorrectionWindow::correctText() const { return correctField_->text(); }

DictionaryManager& CorrectionWindow::dictionary() const {
    return d_.dictionary ? *d_.dictionary : DictionaryManager::shared();
}

void CorrectionWindow::recordTargetWindow() {
    const std::optional<RunningApplication> front = d_.workspace ? d_.workspace->frontmostApplication() : std::nullopt;
    // Our own panel in front (the shortcut pressed again): the earlier window stays the target.
    if (front && d_.ownProcessId != 0 && front->processIdentifier == d_.ownProcessId) return;
    // With no window in front the old target is dropped as well. A later save then reports that
    // there was no window instead of writing into one from an earlier correction.
    target_ = front;
    if (front)
        Log::line(QStringLiteral("🪄 CorrectionWindow: Target window recorded: ") + nameOf(*front));
    else
        Log::line(QStringLiteral("⚠️ CorrectionWindow: No window in front to record"));
}

void CorrectionWindow::show(const QString& wrong) {
    Log::line(QStringLiteral("🪄 CorrectionWindow: show() called with text: '") + Log::lengthOf(wrong) +
              QStringLiteral("'"));
    // Fresh content for every showing: nothing carries over from the last one,
    // not even the answer of a recapture still under way.
    ++captureGeneration_;
    setCapturing(false);
    wrongField_->setText(wrong);
    // The correction starts as a copy of the wrong text, so a small mistake can be edited instead
    // of typed anew.
    correctField_->setText(wrong);
    // With nothing selected the wrong text has to be entered first, so the cursor goes there;
    // otherwise it goes to the correction.
    QLineEdit* focus = wrong.isEmpty() ? wrongField_ : correctField_;
    focus->setFocus(Qt::OtherFocusReason);
    // Puts the cursor at the end without selecting, so the first key typed does not wipe the text.
    focus->end(false);
    updateSaveButton();

    std::optional<ScreenArea> screen = d_.screenUnderPointer ? d_.screenUnderPointer() : std::nullopt;
    // An empty area counts as no answer. The primary screen is tried next, and if that fails too
    // the panel is shown without being moved.
    if (!screen || screen->available.isEmpty()) {
        screen.reset();
        if (d_.screens)
            if (const std::optional<QRect> main = d_.screens->primaryScreenAvailable(); main && !main->isEmpty())
                screen = ScreenArea{*main, QStringLiteral("main")};
    }
    if (screen) {
        const QRect& area = screen->available;
        // Half of the free space goes on each side, counted from the area's own origin so that it
        // also works on a second screen. If the area began at x = 1920 with a width of 1280 and
        // the panel were 400 wide, x would be 1920 + 440 = 2360.
        panel_->move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
        Log::line(QStringLiteral("🪄 CorrectionWindow: Positioned at %1, %2 on screen %3")
                      .arg(panel_->x())
                      .arg(panel_->y())
                      .arg(screen->name));
    } else {
        Log::line(QStringLiteral("🪄 CorrectionWindow: Centered (Fallback)"));
    }
    present();
    Log::line(QStringLiteral("🪄 CorrectionWindow: Window ordered front. Frame: %1, %2 %3x%4")
                  .arg(panel_->x())
                  .arg(panel_->y())
                  .arg(panel_->width())
                  .arg(panel_->height()));
}

void CorrectionWindow::present() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    // The shortcut reached us through a key grab, which gives us no user time: the
    // window manager's focus-stealing check would keep the panel from the keyboard.
    if (d_.windows && QGuiApplication::platformName() == QLatin1String("xcb"))
        d_.windows->activateWindow(static_cast<quint32>(panel_->winId()));
}

void CorrectionWindow::close() {
    // Drops the answer of a running capture, which would otherwise bring the panel back. A
    // replacement has its own counter and is not affected; saveAndReplace() depends on that, as it
    // closes the panel first.
    ++captureGeneration_;
    setCapturing(false);
    panel_->hide();
}

void CorrectionWindow::setCapturing(bool capturing) {
    capturing_ = capturing;
    recaptureButton_->setCapturing(capturing);
    // The button has already changed its look by now; without a clock it just does not turn.
    if (!d_.clock) return;
    // Cancelled in both directions, so switching capturing on twice does not leave two timers
    // turning the button.
    d_.clock->cancel(spinTimer_);
    spinTimer_ = Clock::kNoTimer;
    if (!capturing) {
        // Also stops the wait before a capture, so closing the panel in that time means the
        // selection is not read at all.
        d_.clock->cancel(captureTimer_);
        captureTimer_ = Clock::kNoTimer;
        return;
    }
    // One full turn a second, for as long as the capture runs.
    spinStartMs_ = d_.clock->monotonicMs();
    spinTimer_ = d_.clock->repeating(33, this, [this] {
        const std::int64_t elapsed = d_.clock->monotonicMs() - spinStartMs_;
        // 360 degrees over 1000 ms is 0.36 per millisecond: 250 ms gives 90 degrees, and 1250 ms
        // wraps to 250 and gives 90 again. The angle comes from elapsed time rather than from
        // counted ticks, so late ticks do not slow the turn.
        recaptureButton_->setAngle(static_cast<qreal>(elapsed % 1000) * 0.36);
    });
}

// MARK: - Save and replace

void CorrectionWindow::saveAndReplace() {
    // Two forms are kept: the dictionary gets the trimmed one, the target window the typed one.
    // For "new " the entry is "new", but the space still goes into the text.
    const QString typed = correctField_->text();
    const QString correction = typed.trimmed();
    if (correction.isEmpty()) return;
    const QString wrong = wrongField_->text().trimmed();
    // An empty wrong text gives the dictionary nothing to look for, so no entry is made; the
    // replacement in the window still goes ahead.
    if (!wrong.isEmpty()) {
        dictionary().addReplacement(wrong, correction, SpacingOption::keepSpaces, std::nullopt);
        Log::line(QStringLiteral("💾 Added to Dictionary: '") + Log::lengthOf(wrong) + QStringLiteral("' → '") +
                  Log::lengthOf(typed) + QStringLiteral("'"));
    }
    // The panel is hidden before the target is activated, so it neither covers that window nor
    // holds the keyboard.
    close();

    // The text goes exactly as typed, into the window the selection came from.
    const quint64 generation = ++replaceGeneration_;
    if (!d_.clock) return;
    d_.clock->cancel(replaceTimer_);
    // Copied now, so recording another window during the delay does not redirect this text.
    const std::optional<RunningApplication> target = target_;
    replaceTimer_ = d_.clock->singleShot(kReplaceDelayMs, this, [this, generation, typed, target] {
        beginReplacement(generation, typed, target);
    });
}

bool CorrectionWindow::isInFront(const RunningApplication& target) const {
    const std::optional<RunningApplication> front = d_.workspace ? d_.workspace->frontmostApplication() : std::nullopt;
    // Both must match: one process can own several windows, and the text belongs in the one it was
    // selected in.
    return front && front->window == target.window && front->processIdentifier == target.processIdentifier;
}

// Common end of the refusals: one log line, one notification and the signal with false. A
// superseded run does not come here and ends without a signal.
void CorrectionWindow::notReplaced(const QString& message) {
    Log::line(QStringLiteral("⚠️ CorrectionWindow: Nothing replaced: ") + message);
    if (d_.notify) d_.notify(notReplacedTitle(), message);
    emit replacementFinished(false);
}

void CorrectionWindow::beginReplacement(quint64 generation, const QString& text,
                                        const std::optional<RunningApplication>& target) {
    if (generation != replaceGeneration_) return;
    // A front application may be known without a window id; 0 means there is nothing to activate.
    if (!target || target->window == 0) {
        notReplaced(noWindowMessage());
        return;
    }
    if (!d_.windows || !d_.windows->windowExists(target->window)) {
        notReplaced(windowGoneMessage());
        return;
    }
    Log::line(QStringLiteral("📱 Activating Target App: ") + nameOf(*target));
    // The window can disappear between the check above and this call, so a failed activation is
    // reported like a closed window.
    if (!d_.windows->activateWindow(target->window)) {
        notReplaced(windowGoneMessage());
        return;
    }
    // The time limit in awaitTarget() counts from here, so the first wait below is part of it.
    const std::int64_t start = d_.clock->monotonicMs();
    const RunningApplication app = *target;
    replaceTimer_ = d_.clock->singleShot(kActivationWaitMs, this, [this, generation, text, app, start] {
        awaitTarget(generation, text, app, start);
    });
}

void CorrectionWindow::awaitTarget(quint64 generation, const QString& text, const RunningApplication& target,
                                   std::int64_t startMs) {
    if (generation != replaceGeneration_) return;
    // Tested before the time limit, so a window that arrives just as the time runs out is still
    // accepted.
    if (isInFront(target)) {
        replaceIn(generation, text, target);
        return;
    }
    if (!d_.windows->windowExists(target.window)) {
        notReplaced(windowGoneMessage());
        return;
    }
    if (d_.clock->monotonicMs() - startMs >= kActivationLimitMs) {
        notReplaced(windowNotInFrontMessage());
        return;
    }
    // startMs is passed on unchanged, so the limit applies to the whole wait and not to each poll.
    replaceTimer_ = d_.clock->singleShot(kActivationPollMs, this, [this, generation, text, target, startMs] {
        awaitTarget(generation, text, target, startMs);
    });
}

void CorrectionWindow::replaceIn(quint64 generation, const QString& text, const RunningApplication& target) {
    Accessibility* accessibility = d_.accessibility;
    if (!accessibility) {
        // Without accessibility this goes straight to the paste fallback, which checks the front
        // window again.
        finishReplacement(generation, false, text, target);
        return;
    }
    // The accessibility calls may wait on the other application: off the main thread.
    // The focused element counts only when it is the target's: focus events can be stale.
    QPointer<CorrectionWindow> self(this);
    SelectedTextCapture::workers().start([self, accessibility, generation, text, target] {
        bool replaced = false;
        const std::optional<Accessibility::FocusedText> focused = accessibility->focusedSelectedText();
        // Focus in another process leaves `replaced` false, so the text is not written there and
        // the paste path decides.
        if (focused && focused->processIdentifier == target.processIdentifier)
            replaced = accessibility->replaceFocusedSelectedText(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, replaced, text, target] {
                if (self) self->finishReplacement(generation, replaced, text, target);
            },
            Qt::QueuedConnection);
    });
}

void CorrectionWindow::finishReplacement(quint64 generation, bool replacedDirectly, const QString& text,
                                         const RunningApplication& target) {
    if (generation != replaceGeneration_) return;
    if (replacedDirectly) {
        Log::line(QStringLiteral("✅ Replaced text via Accessibility"));
        emit replacementFinished(true);
        return;
    }
    Log::line(QStringLiteral("⚠️ Accessibility replace failed, falling back to Clipboard paste"));
    // The paste goes to whatever window is in front: only the target's.
    if (!isInFront(target)) {
        // Picks the message by whether the window still exists: closed, or open but behind
        // another.
        notReplaced(d_.windows && d_.windows->windowExists(target.window) ? windowNotInFrontMessage()
                                                                         : windowGoneMessage());
        return;
    }
    // Without a paste function this is false as well. A failed paste is logged and signalled, but
    // unlike a refusal it shows no notification.
    const bool pasted = d_.paste && d_.paste(text);
    if (!pasted) Log::line(QStringLiteral("⚠️ CorrectionWindow: The paste did not go through"));
    emit replacementFinished(pasted);
}

// MARK: - Recapture

void CorrectionWindow::captureSelection() {
    if (capturing_) return;
    setCapturing(true);
    const quint64 generation = ++captureGeneration_;
    // Out of the way, so the recorded window is in front again for the capture.
    panel_->hide();
    // The result is not checked: if the window does not come forward, the capture goes on with
    // whatever is in front after the wait.
    if (target_ && d_.windows && d_.windows->windowExists(target_->window)) d_.windows->activateWindow(target_->window);
    if (!d_.clock) {
        // With no clock there is no way to wait for the window change, so the run ends as a failed
        // capture and the panel comes back.
        finishCapture(generation, std::nullopt);
        return;
    }
    // The wait gives the window manager time to bring the other window forward before its
    // selection is read.
    captureTimer_ = d_.clock->singleShot(kRecaptureWaitMs, this, [this, generation] {
        captureTimer_ = Clock::kNoTimer;
        if (generation != captureGeneration_) return;
        // Records again because another window may be in front by now; the correction then goes to
        // the window the new selection is read from.
        recordTargetWindow();
        if (!d_.captureSelectedText) {
            finishCapture(generation, std::nullopt);
            return;
        }
        d_.captureSelectedText(this, [this, generation](std::optional<QString> captured) {
            finishCapture(generation, captured);
        });
    });
}

void CorrectionWindow::finishCapture(quint64 generation, const std::optional<QString>& captured) {
    if (generation != captureGeneration_) return;
    // An empty answer counts as a failure and leaves the old wrong text in place. The correction
    // field is not touched either way, so what was typed there survives.
    if (captured && !captured->isEmpty()) {
        wrongField_->setText(*captured);
        Log::line(QStringLiteral("✅ Manual capture success: ") + Log::lengthOf(*captured));
    } else {
        Log::line(QStringLiteral("⚠️ Manual capture failed"));
    }
    setCapturing(false);
    // Shown again after a failure too, since captureSelection() hid the panel; a dropped run
    // returned above and does not reopen it.
    present();
    emit captureFinished();
}
