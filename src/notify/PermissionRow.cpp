/*
 * Draws permission symbols, buttons and rows, and passes a row's one action on to
 * PermissionService. A row builds its status widgets once, as pages of a stack; refresh() then
 * reads the service and picks the page to show. That happens at construction, at each show and
 * when statusChanged names the row's type. A click runs handleAction(), which opens settings or
 * asks the service for the permission, and the outcome comes back through statusChanged. The row
 * holds the service by reference, so the service must outlive it.
 */
#include "notify/PermissionRow.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "platform/Log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace PermissionLook {
QColor primaryText() { return AppColors::primaryText(); }
QColor secondaryText() { return AppColors::secondaryText(); }
QColor green() { return AppColors::green(); }
QColor orange() { return AppColors::orange(); }
QColor red() { return AppColors::red(); }
QColor blue() { return AppColors::blue(); }

QFont font(int pixelSize, QFont::Weight weight) { return Typography::font(pixelSize, weight); }

void drawSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
    // This one symbol is looked up under a different file name, while drawnHere below is still
    // searched with the name as given.
    const QString file = name == u"mic.fill" ? QStringLiteral("mic") : name;
    // Bundled drawings first, then the stand-ins below, then the theme's icon or the generic symbol.
    static const QStringList drawnHere{QStringLiteral("checkmark.circle.fill"), QStringLiteral("xmark.circle.fill"),
                                       QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("display"),
                                       QStringLiteral("arrow.clockwise"), QStringLiteral("exclamationmark.arrow.circlepath"),
                                       QStringLiteral("lock.circle")};
    // A name outside drawnHere goes to SymbolIcons even when no file is bundled, because no branch
    // below would draw it. A symbol added below must therefore be listed in drawnHere too.
    if (SymbolIcons::source(file) == SymbolIcons::Source::bundled || !drawnHere.contains(name)) {
        // The side is cut to whole pixels and the image centred on the box, so a box of 14.6 by 20
        // gets a 14 pixel image.
        const int size = int(std::min(box.width(), box.height()));
        const QImage image = SymbolIcons::image(file, size, color, p.device() ? p.device()->devicePixelRatioF() : 1.0);
        p.drawImage(QRectF(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size), image);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The stroke grows with the symbol but stops shrinking at 1.2: a side of 14 gives about 1.56,
    // a side of 9 would give 1 and gets 1.2.
    QPen pen(color, std::max<qreal>(1.2, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name.endsWith(u".circle.fill") || name == u"lock.circle") {
        // A filled disc with the mark cut out in white.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r);
        pen.setColor(Qt::white);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    if (name == u"checkmark.circle.fill") {
        QPainterPath path(at(0.28, 0.52));
        path.lineTo(at(0.44, 0.68));
        path.lineTo(at(0.72, 0.36));
        p.drawPath(path);
    } else if (name == u"xmark.circle.fill") {
        p.drawLine(at(0.34, 0.34), at(0.66, 0.66));
        p.drawLine(at(0.66, 0.34), at(0.34, 0.66));
    } else if (name == u"exclamationmark.triangle.fill") {
        QPainterPath tri(at(0.5, 0.06));
        tri.lineTo(at(0.96, 0.9));
        tri.lineTo(at(0.04, 0.9));
        tri.closeSubpath();
        p.fillPath(tri, color);
        // The mark needs a white pen of its own, since the current pen has the triangle's colour
        // and would vanish on the fill. The round cap makes drawPoint() leave a dot as wide as the
        // stroke.
        p.setPen(QPen(Qt::white, s / 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(0.5, 0.36), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.76));
    } else if (name == u"display") {
        p.drawRoundedRect(QRectF(at(0.08, 0.16), at(0.92, 0.7)), s * 0.06, s * 0.06);
        p.drawLine(at(0.5, 0.7), at(0.5, 0.84));
        p.drawLine(at(0.32, 0.86), at(0.68, 0.86));
    } else if (name == u"arrow.clockwise" || name == u"exclamationmark.arrow.circlepath") {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 60 degrees and sweeping 300 leaves the gap at the upper right, where the
        // arrowhead sits.
        p.drawArc(QRectF(at(0.14, 0.14), at(0.86, 0.86)), 60 * 16, 300 * 16);
        QPainterPath head(at(0.62, 0.02));
        head.lineTo(at(0.8, 0.2));
        head.lineTo(at(0.56, 0.3));
        p.drawPath(head);
        if (name.startsWith(u"exclamation")) {
            p.drawLine(at(0.5, 0.34), at(0.5, 0.54));
            p.drawPoint(at(0.5, 0.68));
        }
    } else if (name == u"lock.circle") {
        p.drawRoundedRect(QRectF(at(0.32, 0.46), at(0.68, 0.72)), s * 0.04, s * 0.04);
        // Half a turn from three o'clock gives the upper half of the ellipse, the shackle. Its
        // ends lie at 0.42 of the height, just above the body's top edge at 0.46, and the stroke's
        // width bridges the difference.
        p.drawArc(QRectF(at(0.38, 0.28), at(0.62, 0.56)), 0, 180 * 16);
    }
    p.restore();
}
namespace {
class SymbolView : public QWidget {
public:
    SymbolView(QString name, QColor color, int size, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is resolved at each paint instead of at construction, so a repaint after a
        // palette change picks up the new shade.
        PermissionLook::drawSymbol(p, name_, QRectF(rect()), AppColors::current(color_));
    }

private:
    QString name_;
    QColor color_;
};
}  // namespace

// Keeps SymbolView private to this file. The parent owns the result; with a null parent the caller
// does.
QWidget* symbolView(const QString& name, const QColor& color, int size, QWidget* parent) {
    return new SymbolView(name, color, size, parent);
}
}  // namespace PermissionLook

PermissionButton::PermissionButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // The Tab key reaches the button, but a mouse click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
}

void PermissionButton::setLook(Look look) {
    // Font, padding and symbol all feed sizeHint(), so the layout must be told as well as the
    // painter.
    look_ = std::move(look);
    updateGeometry();
    update();
}

// Adds up the same parts that paintEvent() lays out, so the symbol's size and the gap of 6 must
// stay equal in both. With a label 40 wide, padX 16 and a line height of 16, the width is 72, or
// 94 with a symbol.
QSize PermissionButton::sizeHint() const {
    const QFontMetrics metrics(look_.font);
    int width = metrics.horizontalAdvance(text()) + 2 * look_.padX;
    if (!look_.symbol.isEmpty()) width += metrics.height() + 6;
    return {width, metrics.height() + 2 * look_.padY};
}

void PermissionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one pixel margin leaves room for the outline's stroke and for the shadow, which is
    // shifted down by one pixel.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (look_.shadow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(r.translated(0, 1), look_.radius, look_.radius);
    }
    // Kept colours are tokens of the palette the button was made under: take today's.
    const QColor ink = AppColors::current(look_.text);
    QColor fill = AppColors::current(look_.fill);
    // White on a solid accent is deepened just enough to read at 4.5:1.
    if (ink == AppColors::onAccent() && fill.alpha() == 255) fill = AppColors::buttonFill(fill);
    p.setPen(look_.outline.isValid() ? QPen(AppColors::current(look_.outline), 1) : Qt::NoPen);
    // darker(115) divides the brightness by 1.15, which marks the button as pressed.
    p.setBrush(isDown() ? fill.darker(115) : fill);
    p.drawRoundedRect(r, look_.radius, look_.radius);

    const QFontMetrics metrics(look_.font);
    const int symbol = look_.symbol.isEmpty() ? 0 : metrics.height();
    // Symbol, gap and label are centred as one group. In a button 94 wide with a label of 40 and a
    // symbol of 16, content is 62, so the symbol starts at 47 - 31 = 16, which is padX, and the
    // label at 38.
    const int content = metrics.horizontalAdvance(text()) + (symbol ? symbol + 6 : 0);
    qreal x = r.center().x() - content / 2.0;
    if (symbol) {
        PermissionLook::drawSymbol(p, look_.symbol, QRectF(x, r.center().y() - symbol / 2.0, symbol, symbol),
                                   ink);
        x += symbol + 6;
    }
    p.setFont(look_.font);
    p.setPen(ink);
    p.drawText(QRectF(x, r.top(), content, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

PermissionIcon::PermissionIcon(Type type, QWidget* parent) : QWidget(parent), type_(type) { setFixedSize(32, 32); }

QString PermissionIcon::symbolName(Type type) {
    switch (type) {
    case Type::microphone: return QStringLiteral("mic.fill");
    case Type::speechRecognition: return QStringLiteral("waveform.circle.fill");
    case Type::accessibility: return QStringLiteral("figure.roll");
    case Type::automation: return QStringLiteral("command");
    case Type::screenRecording: return QStringLiteral("display");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new type lacks a symbol.
    return {};
}

void PermissionIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = PermissionLook::secondaryText();
    fill.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    // The 14 pixel symbol is centred in the 32 pixel disc: 9 + 14 + 9 = 32.
    PermissionLook::drawSymbol(p, symbolName(type_), QRectF(9, 9, 14, 14), PermissionLook::secondaryText());
}

namespace {
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    // Drawn at 0.7 of its box: twelve spokes fading round the circle.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(0.7, 0.7);
        for (int i = 0; i < 12; ++i) {
            QColor c = PermissionLook::secondaryText();
            // The opacity rises from 0.25 at the first spoke to 1.0 at the twelfth; dividing by 11
            // rather than 12 makes the last one fully opaque.
            c.setAlphaF(0.25 + 0.75 * i / 11.0);
            p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -10));
            // Twelve steps of 30 degrees make the full circle, so the angle must change together
            // with the number of spokes.
            p.rotate(30);
        }
    }
};


QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    AppColors::setTextColor(l, color);
    return l;
}
}  // namespace

QString PermissionRow::description(Type type) {
    switch (type) {
    case Type::microphone: return tr_(QStringLiteral("Required to capture your voice."));
    // This is just the text a new row starts with: refresh() replaces it with
    // onDeviceDescription() for the dictation language.
    case Type::speechRecognition: return tr_(QStringLiteral("Required to transcribe your speech to text."));
    case Type::accessibility: return tr_(QStringLiteral("To assign and detect hotkeys."));
    // The row's status says "Not needed on Linux"; the line under the title says why.
    case Type::automation: return tr_(QStringLiteral("App context is detected without it on Linux."));
    case Type::screenRecording: return tr_(QStringLiteral("Required for context awareness."));
    }
    return {};
}

QString PermissionRow::title(Type type) {
    // Speech recognition gets its own title because the row is about the on-device model. The log
    // lines in handleAction() still use PermissionService::displayName().
    if (type == Type::speechRecognition) return tr_(QStringLiteral("On-Device Recognition"));
    return tr_(PermissionService::displayName(type));
}

// Only English has an on-device model here.
bool PermissionRow::servesOnDevice(const QString& locale) {
    // Region and separator do not matter: "en_GB" and "en-US" both give English, "de-DE" does not.
    // A name QLocale cannot read becomes the C locale, so the answer is false.
    return QLocale(QString(locale).replace(u'_', u'-')).language() == QLocale::English;
}

QString PermissionRow::onDeviceDescription(const QString& languageName, const QString& locale) {
    if (servesOnDevice(locale)) return tr_(QStringLiteral("On-device recognition and offline mode (English only)."));
    // The language name is filled in after the lookup, so a translation has to keep the %1 marker.
    return tr_(QStringLiteral("On-device recognition and offline mode in English only; dictation in %1 uses the service."))
        .arg(languageName);
}

// Maps type and status alone and knows nothing of the dictation language; Element::optional is set
// by refresh() afterwards.
PermissionRow::Element PermissionRow::elementFor(Type type, Status status) {
    // This test must come before the status: the service reports automation as authorized, which
    // would otherwise show the granted badge.
    if (!PermissionService::isApplicable(type)) return Element::notNeeded;
    switch (status) {
    case Status::authorized: return Element::granted;
    case Status::checking: return Element::spinner;
    case Status::notDetermined: return Element::allow;
    case Status::denied:
    case Status::restricted: return Element::openSettings;
    }
    return Element::allow;
}

PermissionRow::PermissionRow(Type type, PermissionService& service, QWidget* parent)
    : QWidget(parent), type_(type), service_(service) {
    setObjectName(QStringLiteral("permissionRow-") + PermissionService::rawValue(type));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(16);
    line->addWidget(new PermissionIcon(type, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(title(type), PermissionLook::font(15, QFont::Medium), PermissionLook::primaryText(), this));
    description_ = label(description(type), PermissionLook::font(13), PermissionLook::secondaryText(), this);
    description_->setObjectName(QStringLiteral("permissionDescription"));
    description_->setWordWrap(true);
    texts->addWidget(description_);
    // Why the desktop does not allow it, under the description.
    reason_ = label(QString(), PermissionLook::font(12), AppColors::orangeText(), this);
    reason_->setObjectName(QStringLiteral("permissionReason"));
    reason_->setWordWrap(true);
    texts->addWidget(reason_);
    explanation_ = label(QString(), PermissionLook::font(12), PermissionLook::primaryText(), this);
    explanation_->setObjectName(QStringLiteral("permissionExplanation"));
    explanation_->setWordWrap(true);
    // Hidden explicitly, so that showing the row does not bring up an empty label. The callback in
    // handleAction() is what shows it.
    explanation_->hide();
    texts->addWidget(explanation_);
    // Symbol and text share one container, so refresh() can show or hide the restart note in one
    // call.
    restart_ = new QWidget(this);
    auto* restartLine = new QHBoxLayout(restart_);
    restartLine->setContentsMargins(0, 0, 0, 0);
    restartLine->setSpacing(4);
    restartLine->addWidget(PermissionLook::symbolView(QStringLiteral("exclamationmark.triangle.fill"), PermissionLook::orange(), 11,
                                          restart_));
    restartLine->addWidget(label(tr_(QStringLiteral("App restart required")), PermissionLook::font(11),
                                 AppColors::orangeText(), restart_));
    restartLine->addStretch(1);
    texts->addWidget(restart_);
    line->addLayout(texts, 1);

    status_ = new QStackedWidget(this);
    badge_ = new QFrame(status_);
    badge_->setObjectName(QStringLiteral("grantedBadge"));
    // The selector with the object name keeps the tint on the frame and off its child widgets. An
    // alpha of 26 out of 255 is about a tenth opaque.
    badge_->setStyleSheet(QStringLiteral("#grantedBadge { background: rgba(40, 167, 69, 26); border-radius: 6px; }"));
    auto* badgeLine = new QHBoxLayout(badge_);
    badgeLine->setContentsMargins(12, 6, 12, 6);
    badgeLine->setSpacing(6);
    badgeLine->addWidget(PermissionLook::symbolView(QStringLiteral("checkmark.circle.fill"), PermissionLook::green(), 14, badge_));
    grantedText_ = label(type == Type::speechRecognition ? tr_(QStringLiteral("Available")) : tr_(QStringLiteral("Granted")),
                         PermissionLook::font(13, QFont::Medium), AppColors::greenText(), badge_);
    badgeLine->addWidget(grantedText_);
    spinner_ = new Spinner(status_);
    // The values are given by position, so they must follow the field order of
    // PermissionButton::Look. The invalid QColor means no outline.
    PermissionButton::Look look{PermissionLook::blue(), Qt::white, QColor(), 6, 16, 6,
                                PermissionLook::font(13, QFont::Medium), QString(), false};
    button_ = new PermissionButton(tr_(QStringLiteral("Allow")), look, status_);
    connect(button_, &QAbstractButton::clicked, this, &PermissionRow::handleAction);
    notNeeded_ = label(tr_(QStringLiteral("Not needed on Linux")), PermissionLook::font(13), PermissionLook::secondaryText(),
                       status_);
    optional_ = label(tr_(QStringLiteral("Uses the service")), PermissionLook::font(13), PermissionLook::secondaryText(),
                      status_);
    // The casts give the list one element type, which the loop needs to deduce it.
    for (QWidget* w : {badge_, spinner_, static_cast<QWidget*>(button_), static_cast<QWidget*>(notNeeded_),
                       static_cast<QWidget*>(optional_)})
        status_->addWidget(w);
    line->addWidget(status_, 0, Qt::AlignVCenter | Qt::AlignRight);

    // The service sends this signal for every type, so a row filters for its own. Passing the row
    // as context ends the connection when the row is destroyed.
    connect(&service_, &PermissionService::statusChanged, this, [this](Type changed) {
        if (changed == type_) refresh();
    });
    // Must come last, because refresh() touches the labels, the stack and the restart note built
    // above.
    refresh();
}

QString PermissionRow::buttonText() const {
    // The button keeps its last label while another page is shown, so the current element decides,
    // not the text.
    return element_ == Element::allow || element_ == Element::openSettings ? button_->text() : QString();
}

void PermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A language change that leaves the speech status as it was brings no statusChanged from the
    // service, so the description has to be read again here.
    refresh();
}

// isHidden() looks at the label's own flag. isVisible() would also be false whenever the row or
// its window is not on screen.
QString PermissionRow::explanation() const { return explanation_->isHidden() ? QString() : explanation_->text(); }

void PermissionRow::refresh() {
    const Status status = service_.statusOf(type_);
    element_ = elementFor(type_, status);
    bool optional = false;
    if (type_ == Type::speechRecognition) {
        const QString locale = service_.dictationLocale();
        description_->setText(onDeviceDescription(service_.dictationLanguageName(), locale));
        // For a language without the on-device model, a missing model is no problem to solve. With
        // "de-DE" and a denied status the row says "Uses the service" instead of offering
        // settings; an authorized status keeps its badge.
        optional = !servesOnDevice(locale) && status != Status::authorized;
        if (optional) element_ = Element::optional;
    }
    QWidget* shown = notNeeded_;
    switch (element_) {
    case Element::granted: shown = badge_; break;
    case Element::spinner: shown = spinner_; break;
    case Element::allow:
        button_->setText(tr_(QStringLiteral("Allow")));
        shown = button_;
        break;
    case Element::openSettings:
        button_->setText(tr_(QStringLiteral("Open Settings")));
        shown = button_;
        break;
    case Element::notNeeded: break;
    case Element::optional: shown = optional_; break;
    }
    status_->setCurrentWidget(shown);
    // A stack asks for the size of its largest page. Fixing it to the shown page gives the rest of
    // the width to the texts, with at least 20 by 20: a hint of 60 by 14 becomes 60 by 20.
    status_->setFixedSize(shown->sizeHint().expandedTo(QSize(20, 20)));
    const QString why = service_.reason(type_);
    reason_->setText(why.isEmpty() ? why : LocalizationService::shared().localizedString(why));
    // The service keeps the reason of the last applied probe, so it can also show while a
    // permission is not determined or being checked.
    reason_->setVisible(!why.isEmpty() && status != Status::authorized && PermissionService::isApplicable(type_) &&
                        !optional);
    // The advice stays through re-checks that still end in "Open Settings" and goes once the row
    // offers anything else.
    if (element_ != Element::openSettings) explanation_->hide();
    restart_->setVisible(type_ == Type::screenRecording && service_.needsRestartForScreenRecording());
}

// Denied and restricted lead to the settings; any other status leads to a request. If the status
// has become authorized since the label was drawn, the request simply looks again.
void PermissionRow::handleAction() {
    const QString title = PermissionService::displayName(type_);
    // The status now, not the one the label was chosen by.
    const Status status = service_.statusOf(type_);
    Log::line(QStringLiteral("👆 PermissionRow: Button clicked for ") + title + QStringLiteral(" (Status: ") +
              PermissionService::rawValue(status) + u')');
    if (status == Status::denied || status == Status::restricted) {
        Log::line(QStringLiteral("⚙️ PermissionRow: Opening system settings for ") + title);
        if (!explainsInRow_) {
            // Without a callback the service chooses how to explain itself when no settings tool
            // starts.
            service_.openSystemSettings(type_);
            return;
        }
        // The service calls this back only when no settings tool opened. The guarded pointer
        // covers a row destroyed before then.
        QPointer<PermissionRow> self(this);
        // The reason already shows above: only what to do.
        service_.openSystemSettings(type_, [self](const QString&, const QString&) {
            if (!self) return;
            self->explanation_->setText(PermissionService::settingsExplanation(self->type_));
            self->explanation_->show();
        });
        return;
    }
    // Queued so that the click is finished first. requestPermission() publishes the checking
    // status at once, and the refresh() it triggers would swap the button out inside its own click
    // handler.
    QPointer<PermissionRow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, title] {
            if (!self) return;
            Log::line(QStringLiteral("🚀 PermissionRow: Requesting permission for ") + title);
            self->service_.requestPermission(self->type_);
        },
        Qt::QueuedConnection);
}
