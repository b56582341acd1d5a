/*
 * Builds a panel for trying out pointer moves and highlight boxes by hand, and passes its input to
 * the screen intelligence service. Button clicks parse the typed text, hand points or rectangles
 * to the service and report in a status line. Colour, style and movement kind for pointer moves
 * are read from the stored defaults at each move, while test boxes carry their own colour. The
 * list boxes_ is the source of truth for the box rows: edits write into it by index, and adding,
 * deleting or replacing boxes rebuilds the rows from it. A repeating timer refreshes the pointer
 * readout until the window is destroyed.
 */
#include "screen/CursorTestWindow.h"

#include "app/FixedWindow.h"
#include "app/LocalizationService.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/ScreenIntelligenceSettings.h"
#include "screen/ScreenLook.h"

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {
QString interfaceText(const QString& key) { return LocalizationService::shared().localizedString(key); }

// Each pair holds the text key shown in the menu and the name stored in a box. The order is the
// menu's order, and the first entry is also what the menu falls back to for an unknown name, so
// cyan has to stay first to agree with colorFromName.
const QList<std::pair<QString, QString>> kColorChoices{
    {"Cyan", "cyan"}, {"Red", "red"}, {"Green", "green"}, {"Orange", "orange"}, {"Purple", "purple"}};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLineEdit* field(const QString& placeholder, const QString& text, int width, QWidget* parent) {
    auto* f = new QLineEdit(text, parent);
    f->setPlaceholderText(placeholder);
    f->setFixedWidth(width);
    return f;
}

// The whole-number part as text, toward zero.
QString whole(double value) {
    const double t = std::trunc(value);
    // Truncating -0.4 gives negative zero, which would print as "-0"; it compares equal to 0 and
    // so takes the fixed text. 12.9 gives "12" and -3.7 gives "-3".
    return t == 0 ? QStringLiteral("0") : QString::number(t, 'f', 0);
}
}  // namespace

CursorTestWindow::CursorTestWindow() : CursorTestWindow(Dependencies{}) {}

// Creates all the fixed widgets once; only the box rows are replaced later. The dependencies are
// stored first because the timer at the end already asks for the clock.
CursorTestWindow::CursorTestWindow(Dependencies dependencies) : QWidget(nullptr), d_(std::move(dependencies)) {
    FixedWindow::apply(this, interfaceText(QStringLiteral("Cursor Intelligence Test")), QSize(kWidth, kHeight));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Boxes can be added without limit while the window is given one set size, so the whole
    // content scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(20);
    column->setContentsMargins(16, 16, 16, 16);

    auto* title = ScreenLook::label(interfaceText(QStringLiteral("Cursor Movement Test")), ScreenLook::headline(),
                                    ScreenLook::primaryText(), content);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        auto* size = ScreenLook::label(interfaceText(QStringLiteral("Screen Size: %1 x %2"))
                                           .arg(screen->geometry().width())
                                           .arg(screen->geometry().height()),
                                       ScreenLook::caption(), ScreenLook::secondaryText(), content);
        size->setAlignment(Qt::AlignHCenter);
        column->addWidget(size);
    }

    auto* point = new QGroupBox(interfaceText(QStringLiteral("Point Movement")), content);
    auto* pointColumn = new QVBoxLayout(point);
    pointColumn->setSpacing(10);
    pointColumn->setContentsMargins(5, 5, 5, 5);
    auto* coordinates = new QHBoxLayout;
    x_ = field(QStringLiteral("X"), QStringLiteral("500"), 60, point);
    y_ = field(QStringLiteral("Y"), QStringLiteral("500"), 60, point);
    coordinates->addWidget(x_);
    coordinates->addWidget(ScreenLook::label(QStringLiteral("x"), ScreenLook::font(12), ScreenLook::primaryText(), point, false));
    coordinates->addWidget(y_);
    coordinates->addStretch();
    pointColumn->addLayout(coordinates);
    highlight_ = new ToggleSwitch(interfaceText(QStringLiteral("Show Highlight Animation")), point);
    highlight_->setChecked(true);
    pointColumn->addWidget(highlight_);
    auto* moves = new QHBoxLayout;
    moves->setSpacing(12);
    auto* center = new QPushButton(interfaceText(QStringLiteral("Center Screen")), point);
    auto* toCoordinates = new QPushButton(interfaceText(QStringLiteral("Move to Coordinates")), point);
    toCoordinates->setDefault(true);
    connect(center, &QPushButton::clicked, this, &CursorTestWindow::moveToCenter);
    connect(toCoordinates, &QPushButton::clicked, this, &CursorTestWindow::moveToCoordinates);
    moves->addWidget(center);
    moves->addWidget(toCoordinates);
    moves->addStretch();
    pointColumn->addLayout(moves);
    column->addWidget(point);

    auto* boxTest = new QGroupBox(interfaceText(QStringLiteral("Bounding Box Test")), content);
    auto* boxColumn = new QVBoxLayout(boxTest);
    boxColumn->setSpacing(10);
    boxColumn->setContentsMargins(5, 5, 5, 5);
    // The rows get a container and layout of their own, so that rebuildBoxRows can empty it
    // without touching the add button and the divider below.
    boxRows_ = new QWidget(boxTest);
    boxLayout_ = new QVBoxLayout(boxRows_);
    boxLayout_->setContentsMargins(0, 0, 0, 0);
    boxLayout_->setSpacing(6);
    boxColumn->addWidget(boxRows_);
    auto* add = new QPushButton(interfaceText(QStringLiteral("+ Add Box")), boxTest);
    add->setFont(ScreenLook::caption());
    // Maximum keeps the button at its natural width instead of letting the column stretch it.
    add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, &CursorTestWindow::addBox);
    boxColumn->addWidget(add);
    boxColumn->addWidget(divider(boxTest));
    auto* boxButtons = new QHBoxLayout;
    auto* show = new QPushButton(interfaceText(QStringLiteral("Show Bounding Boxes")), boxTest);
    auto* clearButton = new QPushButton(interfaceText(QStringLiteral("Clear")), boxTest);
    connect(show, &QPushButton::clicked, this, &CursorTestWindow::showBoundingBoxes);
    connect(clearButton, &QPushButton::clicked, this, &CursorTestWindow::clear);
    boxButtons->addWidget(show);
    boxButtons->addWidget(clearButton);
    boxButtons->addStretch();
    boxColumn->addLayout(boxButtons);
    column->addWidget(boxTest);

    status_ = ScreenLook::label(QString(), ScreenLook::caption(), ScreenLook::secondaryText(), content);
    status_->setAlignment(Qt::AlignHCenter);
    // Stays hidden until setStatus receives some text.
    status_->hide();
    column->addWidget(status_);
    column->addWidget(divider(content));
    column->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Current Mouse Position (Top-Left):")), ScreenLook::caption(),
                                        ScreenLook::secondaryText(), content));
    readout_ = ScreenLook::label(interfaceText(QStringLiteral("Waiting...")), ScreenLook::monospaced(), ScreenLook::primaryText(),
                                 content, false);
    column->addWidget(readout_);
    column->addStretch();
    // Shows the one default box that boxes_ starts with; the row container must exist by now.
    rebuildBoxRows();

    QPointer<CursorTestWindow> self(this);
    // The callback checks the guarded pointer, so a tick that comes after the window has gone does
    // nothing.
    readoutTimer_ = clock().repeating(kReadoutMs, this, [self] {
        if (self) self->updateMouseLocation();
    });
}

// The clock is used once more here, so one passed in through the dependencies must outlive the
// window.
CursorTestWindow::~CursorTestWindow() { clock().cancel(readoutTimer_); }

void CursorTestWindow::showShared() {
    // The guarded pointer turns null if the window is deleted, and the next call then makes a new
    // one; otherwise the same window, with its typed values, comes back.
    static QPointer<CursorTestWindow> window;
    if (!window) window = new CursorTestWindow;
    window->show();
    window->raise();
    window->activateWindow();
}

// A dependency that was passed in wins; otherwise the shared object is fetched at the time of the
// call, not when the window is built. The two accessors below work the same way.
ScreenIntelligenceService& CursorTestWindow::service() const {
    return d_.service ? *d_.service : ScreenIntelligenceService::shared();
}
Defaults& CursorTestWindow::defaults() const { return d_.defaults ? *d_.defaults : *Platform::shared().defaults; }
Clock& CursorTestWindow::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }

// Fractions and exponents are accepted as well: "12.5" gives 12.5 and "1e3" gives 1000.
std::optional<double> CursorTestWindow::parseNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // strtod_l skips leading white space by itself, so it has to be refused beforehand. The cast
    // is needed because isspace is undefined for negative values, which bytes of non-ASCII text
    // can be.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front()))) return std::nullopt;
    // The C locale's syntax whatever the user's locale says about decimal commas.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, c);
    // Parsing must have used up every byte: "12abc" stops at the "a" and "1,5" at the comma, so
    // both are refused. "inf", "nan" and an overflowing "1e999" do parse, and are caught by the
    // finiteness check.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QColor CursorTestWindow::colorFromName(const QString& name) {
    // Only the stored name is compared, so "red" matches while the menu text "Red" falls through
    // to the default.
    for (const auto& [shown, stored] : kColorChoices)
        if (name == stored) return ScreenIntelligenceSettings::highlightColor(stored);
    return QColor(Qt::cyan);
}

// Two fallbacks apply: a missing setting takes the default style's name, and a name that is not
// recognised becomes circuit.
HighlightStyle CursorTestWindow::style() const {
    return highlightStyleFromName(
               defaults().stringOr(ScreenIntelligenceSettings::kStyleKey, ScreenIntelligenceSettings::kDefaultStyle))
        .value_or(HighlightStyle::circuit);
}

QColor CursorTestWindow::color() const {
    return colorFromName(
        defaults().stringOr(ScreenIntelligenceSettings::kColorKey, ScreenIntelligenceSettings::kDefaultColor));
}

// Hides QWidget::move, so inside this class a call with a QPointF moves the pointer and not the
// window.
void CursorTestWindow::move(const QPointF& to) {
    const bool highlight = highlight_->isChecked();
    // Only the exact value "smooth" selects the gradual move; any other stored value makes a
    // direct one. The setting is read on each call, so a change counts from the next click.
    if (defaults().stringOr(ScreenIntelligenceSettings::kMovementKey, ScreenIntelligenceSettings::kDefaultMovement) ==
        u"smooth")
        service().moveCursorSmoothly(to, 0.5, highlight, color(), style());
    else
        service().moveCursor(to, highlight, color(), style());
}

void CursorTestWindow::moveToCoordinates() {
    const std::optional<double> x = parseNumber(x_->text());
    const std::optional<double> y = parseNumber(y_->text());
    // Both fields must parse before anything moves, so one bad field leaves the pointer where it
    // is.
    if (!x || !y) {
        setStatus(interfaceText(QStringLiteral("Invalid coordinates")));
        return;
    }
    move(QPointF(*x, *y));
    // The pointer is sent to the exact values but the message shows them truncated: "12.7" moves
    // to 12.7 and is reported as 12.
    setStatus(interfaceText(QStringLiteral("Moved to %1, %2")).arg(whole(*x), whole(*y)));
}

void CursorTestWindow::moveToCenter() {
    // The centre of the screen this window is on, in desktop coordinates.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(QRectF(s->geometry()).center());
    setStatus(interfaceText(QStringLiteral("Moved to center")));
}

void CursorTestWindow::showBoundingBoxes() {
    // One call draws all the boxes in one colour, and the first box decides it, even if its own
    // numbers turn out not to parse. The colours of the other boxes have no effect here.
    const QColor c = colorFromName(boxes_.isEmpty() ? QStringLiteral("cyan") : boxes_.first().color);
    QList<QRectF> rects;
    for (const Box& b : std::as_const(boxes_)) {
        const auto x = parseNumber(b.x), y = parseNumber(b.y), w = parseNumber(b.w), h = parseNumber(b.h);
        // A box with any unreadable number is left out, and the rest are still shown.
        if (x && y && w && h) rects << QRectF(*x, *y, *w, *h);
    }
    // With nothing to draw the service is not called, and the status line keeps its earlier text.
    if (rects.isEmpty()) return;
    service().highlightMultiple(rects, c, HighlightStyle::boundingBox, false);
    // Counts the rectangles that were drawn, not the rows: three rows with one blank width report
    // 2.
    setStatus(interfaceText(QStringLiteral("Showing %1 boxes")).arg(rects.size()));
}

void CursorTestWindow::clear() { service().hideAllHighlights(false); }

void CursorTestWindow::addBox() {
    // The new box takes the default member values: 100, 100, 200 x 100, cyan.
    boxes_ << Box{};
    rebuildBoxRows();
}

void CursorTestWindow::deleteBox(int index) {
    // The index comes from a row's click handler or from an outside caller, so it is checked
    // before the list is touched.
    if (index < 0 || index >= boxes_.size()) return;
    boxes_.removeAt(index);
    // Needed for more than the display: the remaining rows captured their old indexes. After row 0
    // of three is deleted, the box from row 2 is at index 1, and only a new row knows that.
    rebuildBoxRows();
}

QList<CursorTestWindow::Box> CursorTestWindow::boxes() const { return boxes_; }

void CursorTestWindow::setBoxes(const QList<Box>& boxes) {
    // Takes the strings as they are, unparsed; bad numbers are sorted out when the boxes are
    // shown.
    boxes_ = boxes;
    rebuildBoxRows();
}

QString CursorTestWindow::statusMessage() const { return status_->text(); }
QString CursorTestWindow::mouseReadout() const { return readout_->text(); }

void CursorTestWindow::setStatus(const QString& text) {
    status_->setText(text);
    // An empty text hides the label, so that it takes no room in the column.
    status_->setVisible(!text.isEmpty());
}

// Throws away every row and builds new ones from boxes_, so a row's position always matches the
// index its handlers captured. Unsaved typing cannot be lost, because each edit has already been
// written to the list.
void CursorTestWindow::rebuildBoxRows() {
    // A row's own trash button starts this from its click, and Qt still reads the
    // button after the signal: old rows leave the window now and are freed later.
    while (QLayoutItem* item = boxLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item. Deleting the item does not delete its
        // widget, which is why the widget is dealt with separately above.
        delete item;
    }
    for (int i = 0; i < boxes_.size(); ++i) {
        auto* row = new QWidget(boxRows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const Box& b = boxes_.at(i);
        // Pointers to members let one loop build all four fields and give each the right target to
        // write to.
        const QList<std::pair<QString, QString Box::*>> parts{
            {"X", &Box::x}, {"Y", &Box::y}, {"W", &Box::w}, {"H", &Box::h}};
        for (const auto& [placeholder, member] : parts) {
            QLineEdit* f = field(placeholder, b.*member, 50, row);
            // textEdited fires for the user's typing and not for setText, so only real edits reach
            // the list. The handler captures the index rather than a reference to the box, since
            // the list may move its elements.
            connect(f, &QLineEdit::textEdited, this, [this, i, member](const QString& text) {
                // An old row lives on briefly after its box is removed, so the index is checked
                // before the write.
                if (i < boxes_.size()) boxes_[i].*member = text;
            });
            line->addWidget(f);
        }
        auto* colors = new DropDown(row);
        colors->setFixedWidth(80);
        for (const auto& [shown, stored] : kColorChoices) colors->addItem(interfaceText(shown), stored);
        // findData returns -1 for a name that is not in the menu, and the lower bound turns that
        // into entry 0, Cyan, the same colour colorFromName picks for it.
        colors->setCurrentIndex(std::max(0, int(colors->findData(b.color))));
        // Connected after the initial selection, so that building a row does not write a colour
        // back into the list.
        connect(colors, &QComboBox::currentIndexChanged, this, [this, i, colors](int) {
            if (i < boxes_.size()) boxes_[i].color = colors->currentData().toString();
        });
        line->addWidget(colors);
        auto* trash = new QToolButton(row);
        trash->setAutoRaise(true);
        trash->setToolTip(interfaceText(QStringLiteral("Delete")));
        trash->setFixedSize(22, 22);
        // The bin is a picture in the palette's secondary text: drawn again under a new palette.
        const auto drawTrash = [trash] {
            // The 16-pixel symbol sits one pixel in from each edge of the 18-pixel picture.
            QPixmap pixmap(18, 18);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            PermissionLook::drawSymbol(p, QStringLiteral("trash"), QRectF(1, 1, 16, 16), ScreenLook::secondaryText());
            // Painting has to end before the pixmap is copied into the icon.
            p.end();
            trash->setIcon(QIcon(pixmap));
        };
        drawTrash();
        WindowParts::whenPaletteChanges(trash, drawTrash);
        // Deleting rebuilds the rows, so this button is itself replaced while its click is still
        // being handled.
        connect(trash, &QToolButton::clicked, this, [this, i] { deleteBox(i); });
        line->addWidget(trash);
        line->addStretch();
        boxLayout_->addWidget(row);
    }
}

void CursorTestWindow::updateMouseLocation() {
    const QPointF p = d_.pointer ? d_.pointer() : QPointF(QCursor::pos());
    // %.0f rounds to the nearest whole number, unlike the truncated status text: 99.6 reads as 100
    // here and as 99 there.
    readout_->setText(QString::asprintf("X: %.0f, Y: %.0f", p.x(), p.y()));
}
