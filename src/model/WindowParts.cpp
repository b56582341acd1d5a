/*
 * Builds the look the windows share and keeps it in step with the application's palette. Cards and
 * close buttons look their colours up while painting, but a style sheet holds fixed colours, so
 * keepStyleSheet() has it written again. For that it gives the widget a PaletteWatcher child,
 * which registers with the one PaletteHub, an event filter on the application. The hub is made for
 * the first watcher, so the application object must exist by then.
 */
#include "model/WindowParts.h"

#include "model/DesignTokens.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace WindowParts {

QColor bodyTextColor() { return AppColors::secondaryText(); }

// `parent` owns the label; with a null parent the caller does.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    AppColors::setTextColor(label, color);
    return label;
}

namespace {
constexpr char kTitleAccessory[] = "wispertailTitleAccessory";
}

void markTitleAccessory(QWidget* button) { button->setProperty(kTitleAccessory, true); }
// An unmarked widget lacks the property, and the invalid variant it returns reads as false.
bool isTitleAccessory(const QWidget* widget) { return widget->property(kTitleAccessory).toBool(); }

void ClosingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    // Gone from the screen before anyone is told (Qt would hide it just after).
    hide();
    // The check matters because calling an empty std::function throws.
    if (onClose) onClose();
}

namespace {
QColor withAlpha(QColor c, qreal alpha) {
    // Multiplies the alpha the colour already has: half-transparent at 0.1 becomes 0.05.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QString rgba(const QColor& c) {
    // Alpha goes out on the 0 to 255 scale, like the other channels.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

class PaletteWatcher;

// The one application-wide filter that tells the watchers of a palette change (one filter
// however many symbols and fields watch, so other events stay cheap).
class PaletteHub : public QObject {
public:
    // The hub, made on first use unless `make` is false.
    static PaletteHub* shared(bool make = true) {
        // The application owns the hub and deletes it; the QPointer then turns null instead of
        // dangling.
        static QPointer<PaletteHub> hub;
        if (!hub && make && qApp) {
            hub = new PaletteHub(qApp);
            qApp->installEventFilter(hub);
        }
        return hub;
    }
    void add(PaletteWatcher* w) { watchers_ << w; }
    void remove(PaletteWatcher* w) { watchers_.removeOne(w); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // Plain pointers are enough because a watcher takes itself out in its destructor.
    QList<PaletteWatcher*> watchers_;
};

// Runs its function after each change of the application's palette, as long as its owner lives.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(QObject* owner, std::function<void()> run) : QObject(owner), run_(std::move(run)) {
        if (PaletteHub* hub = PaletteHub::shared()) hub->add(this);
    }
    ~PaletteWatcher() override {
        // Asks without making one, as a widget may outlive the hub during shutdown.
        if (PaletteHub* hub = PaletteHub::shared(false)) hub->remove(this);
    }
    void setRun(std::function<void()> run) { run_ = std::move(run); }
    void apply() {
        if (run_) run_();
    }

private:
    std::function<void()> run_;
};

bool PaletteHub::eventFilter(QObject* watched, QEvent* event) {
    // An application filter sees the events of other objects too, so the target is checked as well
    // as the type.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        // A watcher's function may delete other watchers: run only those still alive.
        QList<QPointer<PaletteWatcher>> now;
        // The copy also lets a function add watchers during the loop; those first run at the next
        // change.
        for (PaletteWatcher* w : watchers_) now << w;
        for (const QPointer<PaletteWatcher>& w : now)
            if (w) w->apply();
    }
    // The event goes on to its normal handling.
    return false;
}
}  // namespace

CloseButton::CloseButton(QWidget* parent, int size, Form form) : QAbstractButton(parent), size_(size), form_(form) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Close"));
    // Reachable by Tab, but a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Needs size_ and form_ already set, as sizeHint() reads both.
    setFixedSize(sizeHint());
}

void CloseButton::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

QSize CloseButton::sizeHint() const {
    const int side = form_ == Form::filled ? size_ + 4 : size_;
    return {side, side};
}

void CloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled takes precedence over pressed, and both scale the set opacity: at 0.5 a press gives
    // 0.35.
    p.setOpacity(opacity_ * (isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4));
    const QColor mark = AppColors::secondaryText();
    if (form_ == Form::tinted) {
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(mark, 0.1));
        p.drawEllipse(r);
        // The cross fills the middle 44 %: from 5.6 to 14.4 in a disc of 20.
        const QRectF box = r.adjusted(r.width() * 0.28, r.height() * 0.28, -r.width() * 0.28, -r.height() * 0.28);
        p.setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        return;
    }
    // The disc with the cross cut out, so the cross shows whatever lies behind it.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and rounded up, so the disc stays sharp and whole: size 17 at ratio
    // 1.25 needs 21.25 and gets 22.
    QImage disc(QSize(int(std::ceil(size_ * ratio)), int(std::ceil(size_ * ratio))), QImage::Format_ARGB32_Premultiplied);
    disc.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, which would show around the disc.
    disc.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn.
        QPainter d(&disc);
        d.setRenderHint(QPainter::Antialiasing);
        const qreal s = size_;
        d.setPen(Qt::NoPen);
        d.setBrush(mark);
        d.drawEllipse(QRectF(0, 0, s, s));
        // Clear mode erases whatever the pen covers, so its black is never seen. Done straight on
        // the widget, it would also erase the background.
        d.setCompositionMode(QPainter::CompositionMode_Clear);
        // Size 20 gives a stroke of about 2.2; below 13.5 the minimum of 1.5 takes over.
        d.setPen(QPen(Qt::black, std::max<qreal>(1.5, s / 9), Qt::SolidLine, Qt::RoundCap));
        d.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        d.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
    }
    p.drawImage(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), disc);
}

void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, qreal radius, const QColor& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hairline = outline.alpha() > 0;
    painter.setPen(hairline ? QPen(outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    // Half a pixel inwards puts the one-pixel line on whole pixels and inside `rect`.
    painter.drawRoundedRect(hairline ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect, radius, radius);
    painter.restore();
}

QColor cardFill(const QPalette& palette, qreal baseShare) {
    return withAlpha(palette.color(QPalette::Base), baseShare);
}

Card::Card(QWidget* parent, qreal radius, qreal baseShare) : QWidget(parent), radius_(radius), baseShare_(baseShare) {}

// `fill` should be valid: an invalid one is painted as the plain card, whose share of 0 makes it
// invisible.
Card::Card(const QColor& fill, qreal radius, QWidget* parent, const QColor& outline)
    : QWidget(parent), fill_(fill), outline_(outline), radius_(radius), baseShare_(0) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor fill = fill_.isValid() ? AppColors::current(fill_) : cardFill(palette(), baseShare_);
    paintCard(p, QRectF(rect()), fill, radius_, outline_.isValid() ? outline_ : QColor(Qt::transparent));
}

QColor fieldBorder() { return QColor(128, 128, 128, 89); }

QString fieldStyleSheet(const QString& selector, int radius, int padding, const QColor& border) {
    const QPalette palette = QApplication::palette();
    // The first arg() fills %1 to %4 in one pass; the later two then take the lowest marker left,
    // so radius must come before padding.
    return QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5px; padding: %6px; }")
        .arg(selector, rgba(palette.color(QPalette::Base)), rgba(palette.color(QPalette::Text)),
             rgba(border.isValid() ? border : fieldBorder()))
        .arg(radius)
        .arg(padding);
}

// The owner deletes the watcher as its child. Nothing runs at this call, and a second call adds a
// second watcher.
void whenPaletteChanges(QObject* owner, std::function<void()> run) { new PaletteWatcher(owner, std::move(run)); }

void keepStyleSheet(QWidget* widget, std::function<QString()> sheet) {
    // One keeper per widget: a later call replaces what the earlier one set.
    const QString name = QStringLiteral("styleSheetKeeper");
    // `sheet` runs again at each change, so it has to read the palette itself; colours captured
    // beforehand would stay old.
    auto apply = [w = QPointer<QWidget>(widget), sheet = std::move(sheet)] {
        if (w) w->setStyleSheet(sheet());
    };
    // A deeper search could find the keeper of a nested widget and replace that widget's sheet.
    auto* keeper = widget->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    // PaletteWatcher has no Q_OBJECT macro, so qobject_cast can't be used on it.
    if (auto* watcher = dynamic_cast<PaletteWatcher*>(keeper)) {
        watcher->setRun(std::move(apply));
        watcher->apply();
        return;
    }
    auto* watcher = new PaletteWatcher(widget, std::move(apply));
    watcher->setObjectName(name);
    watcher->apply();
}

void styleField(QWidget* field, int radius, int padding) {
    // Selecting by class keeps the border off children of other classes, such as a text area's
    // scroll bars.
    const QString selector = QString::fromLatin1(field->metaObject()->className());
    keepStyleSheet(field, [selector, radius, padding] { return fieldStyleSheet(selector, radius, padding); });
}

void styleFieldFrame(QWidget* frame, const QColor& border, int radius) {
    // Without this attribute a plain QWidget subclass doesn't paint its style sheet's background.
    frame->setAttribute(Qt::WA_StyledBackground);
    // A name the frame already has is kept. It must be settled before the selector is built, and
    // renaming the frame later would lose the look.
    if (frame->objectName().isEmpty()) frame->setObjectName(QStringLiteral("fieldFrame"));
    const QString selector = QLatin1Char('#') + frame->objectName();
    keepStyleSheet(frame, [selector, border, radius] {
        const QPalette palette = QApplication::palette();
        return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
            .arg(selector, rgba(palette.color(QPalette::Base)), rgba(border.isValid() ? border : fieldBorder()))
            .arg(radius);
    });
}

}  // namespace WindowParts
