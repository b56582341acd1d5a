/*
 * Supplies the widgets and text helpers that the history window is put together from: painted
 * symbols and buttons, framed text sections, paging menus, and the wording of times, ages and
 * dates. The painted widgets store what their setters receive and draw it in paintEvent(), where
 * colours are looked up again, so a setter only has to store and call update(). Sizes are spelled
 * out as sums in sizeHint(), and paintEvent() uses the same numbers, so the two must be changed
 * together. CopyButton is the one with a state over time: a press switches it to its confirming
 * look, and a timer on the given clock switches it back.
 */
#include "history/HistoryViewParts.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace HistoryViewParts {

// age() relies on a key that has no entry coming back unchanged.
QString localized(const QString& key) { return LocalizationService::shared().localizedString(key); }

// Minutes and seconds without hours: 125.9 gives "2:05" and 3725 gives "62:05". NaN and infinity
// are caught first, because converting them to an integer is undefined. The absolute value keeps a
// second minus sign out of the seconds, so -65 gives "-1:05".
QString formatTime(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("0:00");
    const auto whole = static_cast<long long>(seconds);  // toward zero
    return QString::asprintf("%lld:%02lld", whole / 60, std::llabs(whole % 60));
}

namespace {
// The menus are refilled from a choice made in them: the chosen action is still
// in use by the menu after its signal, so the old ones are freed later.
void emptyLater(QMenu* menu) {
    // actions() returns a list of its own, so removing entries from the menu does not disturb the
    // loop.
    for (QAction* action : menu->actions()) {
        menu->removeAction(action);
        action->deleteLater();
    }
}
}  // namespace

void fillPageMenus(QMenu* pageMenu, QMenu* sizeMenu, TranscriptionHistoryManager& history, const QList<int>& sizes) {
    const int page = history.currentPage();
    // A history of thousands has hundreds of pages: while their number stays, only the ticks move.
    const QList<QAction*> pages = pageMenu->actions();
    const QList<QAction*> sizeActions = sizeMenu->actions();
    // Both menus are compared by their number of entries only, so the labels stay right as long as
    // the same sizes are passed for the same menu. If either count differs, both menus are filled
    // anew.
    if (pages.size() == history.totalPages() && sizeActions.size() == sizes.size()) {
        // Entries count from 0 and pages from 1, so page 3 is ticked at index 2.
        for (qsizetype i = 0; i < pages.size(); ++i) pages[i]->setChecked(i + 1 == page);
        for (qsizetype i = 0; i < sizes.size(); ++i) sizeActions[i]->setChecked(sizes[i] == history.itemsPerPage());
        return;
    }
    emptyLater(pageMenu);
    for (int p = 1; p <= history.totalPages(); ++p) {
        QAction* action = pageMenu->addAction(localized(QStringLiteral("Page ")) + QString::number(p));
        action->setCheckable(true);
        action->setChecked(p == page);
        // The page number is captured by value, one per entry. With the history as context object,
        // the connection ends when the history is destroyed, so the captured reference is not used
        // after that.
        QObject::connect(action, &QAction::triggered, &history, [&history, p] { history.goToPage(p); });
    }
    emptyLater(sizeMenu);
    for (int size : sizes) {
        QAction* action = sizeMenu->addAction(QString::number(size) + localized(QStringLiteral(" items")));
        action->setCheckable(true);
        action->setChecked(size == history.itemsPerPage());
        QObject::connect(action, &QAction::triggered, &history, [&history, size] {
            // A new size makes the old page number point at other records: page 5 starts at record
            // 41 with 10 per page, but at record 201 with 50. Going to page 1 gives a known place.
            history.setItemsPerPage(size);
            history.goToPage(1);
        });
    }
}

// Words the distance between two moments in a single unit. 90 seconds become 1 minute and the
// remaining 30 are dropped. Months count as 30 days and years as 365, so 364 days read as 12
// months and 365 as 1 year. Equal times count as past.
QString age(const QDateTime& date, const QDateTime& now) {
    const qint64 secondsAgo = date.secsTo(now);
    const bool future = secondsAgo < 0;
    const qint64 s = std::llabs(secondsAgo);
    struct Unit {
        qint64 seconds;
        const char* key;
        const char* one;
        const char* other;
    };
    // Largest unit first; the count is whole units, truncated.
    static const Unit units[] = {
        {365 * 86400, "history_age_years", "%1 yr.", "%1 yr."},
        {30 * 86400, "history_age_months", "%1 mo.", "%1 mo."},
        {7 * 86400, "history_age_weeks", "%1 wk.", "%1 wk."},
        {86400, "history_age_days", "%1 day", "%1 days"},
        {3600, "history_age_hours", "%1 hr.", "%1 hr."},
        {60, "history_age_minutes", "%1 min.", "%1 min."},
        {1, "history_age_seconds", "%1 sec.", "%1 sec."},
    };
    QString amount;
    for (const Unit& unit : units) {
        // The second test lets the last unit accept 0 as well, so amount is filled in for any
        // distance.
        if (s >= unit.seconds || unit.seconds == 1) {
            amount = LocalizationService::shared().localizedCount(QString::fromLatin1(unit.key), s / unit.seconds,
                                                                  QString::fromLatin1(unit.one),
                                                                  QString::fromLatin1(unit.other));
            break;
        }
    }
    const QString frame = future ? localized(QStringLiteral("history_age_future")) : localized(QStringLiteral("history_age_past"));
    // A table without the frames still reads: "in %1", "%1 ago".
    if (frame == QStringLiteral("history_age_future")) return QStringLiteral("in ") + amount;
    if (frame == QStringLiteral("history_age_past")) return amount + QStringLiteral(" ago");
    return QString(frame).replace(QStringLiteral("%1"), amount);
}

QString formattedDate(const QDateTime& date) {
    // The pattern comes from the string table, while month and day names come from the default
    // QLocale.
    return QLocale().toString(date.toLocalTime(), localized(QStringLiteral("history_date_format")));
}

// In these two modes the raw transcription is preferred, and text stands in when there is none. In
// other modes text is used even if a raw transcription exists.
QString copyText(const TranscriptionHistoryItem& item) {
    const bool rawFirst = item.mode == TranscriptionMode::transcription || item.mode == TranscriptionMode::processing;
    if (rawFirst && item.audioTranscription) return *item.audioTranscription;
    return item.text;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Labels also show recorded text. By default QLabel guesses the format, and a transcript with
    // something like "<b>" in it could be rendered as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    AppColors::setTextColor(l, color);
    return l;
}

// --- Symbol ---

Symbol::Symbol(const QString& name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color) {
    setFixedSize(size, size);
}

void Symbol::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void Symbol::setColor(const QColor& color) {
    color_ = color;
    update();
}

void Symbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is resolved at each paint, so a change of appearance needs nothing more than a
    // repaint. The pixel ratio is passed along so the image has enough pixels on a dense screen.
    p.drawImage(QRectF(0, 0, size_, size_),
                SymbolIcons::image(name_, size_, AppColors::current(color_), devicePixelRatioF()));
}

// --- SymbolButton ---

SymbolButton::SymbolButton(const QString& symbol, int size, const QColor& color, const QString& help, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), color_(color) {
    // The button shows a picture only, so the help text doubles as its name for screen readers. It
    // can be reached with Tab, but a click does not take the keyboard focus.
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = isEnabled() ? AppColors::current(color_) : AppColors::disabledText();
    if (isDown()) c = c.darker(130);
    // The symbol keeps its own size and is centred, so a button larger than its symbol just gains
    // room to click.
    const QRectF area((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    p.drawImage(area, SymbolIcons::image(symbol_, size_, c, devicePixelRatioF()));
}

// --- CopyButton ---

CopyButton::CopyButton(Pasteboard& pasteboard, Clock& clock, QWidget* parent)
    : QAbstractButton(parent), pasteboard_(pasteboard), clock_(clock) {
    setText(localized(QStringLiteral("Copy")));
    setFont(Typography::font(11));
    setToolTip(localized(QStringLiteral("Copy to clipboard")));
    setCursor(Qt::PointingHandCursor);
    AppColors::setTextColor(this, AppColors::blueText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
}

QSize CopyButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Room is kept for the longer of the two words, so the button does not change width when
    // pressed. The sum is margin 8, icon 11, gap 4, word and margin 8: a 40 pixel word gives 71.
    const int widest = std::max(fm.horizontalAdvance(localized(QStringLiteral("Copy"))),
                                fm.horizontalAdvance(localized(QStringLiteral("Copied"))));
    return {8 + 11 + 4 + widest + 8, std::max(fm.height(), 11) + 8};
}

void CopyButton::copy() {
    pasteboard_.clearContents();
    pasteboard_.setString(copyText_);
    Log::line(QStringLiteral("✅ Copied to clipboard"));
    copied_ = true;
    setText(localized(QStringLiteral("Copied")));
    AppColors::setTextColor(this, AppColors::greenText());
    update();
    // Each press resets on its own; only the newest press's reset changes the label.
    const int press = ++presses_;
    QPointer<CopyButton> self(this);
    clock_.singleShot(kResetMs, this, [self, press] {
        // After two quick presses the first timer carries 1 while presses_ is 2, so it does
        // nothing, and the confirmation lasts its full time from the second press.
        if (!self || press != self->presses_) return;
        self->copied_ = false;
        self->setText(localized(QStringLiteral("Copy")));
        AppColors::setTextColor(self, AppColors::blueText());
        self->update();
    });
}

void CopyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // copied_ selects both the tint and the icon, so they change together with the label set in
    // copy(). Holding the button down doubles the opacity of the fill.
    const QColor accent = copied_ ? AppColors::green() : AppColors::blue();
    const QColor ink = palette().color(QPalette::ButtonText);
    QColor fill = accent;
    fill.setAlphaF(isDown() ? 0.2f : 0.1f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(shape, fill);
    const int icon = 11;
    const QRectF iconRect(8, (height() - icon) / 2.0, icon, icon);
    p.drawImage(iconRect, SymbolIcons::image(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                             icon, ink, devicePixelRatioF()));
    p.setPen(ink);
    p.setFont(font());
    // The text starts at 8 + 11 + 4 = 23, the same left part that sizeHint() counts.
    p.drawText(QRectF(8 + icon + 4, 0, width() - (8 + icon + 4), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- ExpandedSection ---

namespace {
// The text box: the base colour, a faint outline, radius 8.
class TextBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Moved in by half a pixel on each side, so the 1 pixel outline runs along pixel centres
        // and is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(r, 8, 8);
        p.fillPath(shape, AppColors::color(AppColors::Role::field, palette()));
        QColor outline = AppColors::color(AppColors::Role::secondaryText, palette());
        outline.setAlphaF(0.2f);
        p.setPen(QPen(outline, 1));
        p.drawPath(shape);
    }
};

// A thin separator. The horizontal one fixes only its height and takes the width its layout gives;
// the vertical one is a short 1 by 12 stroke for use between texts in a row.
class Line : public QWidget {
public:
    explicit Line(QWidget* parent, Qt::Orientation o) : QWidget(parent) {
        if (o == Qt::Horizontal) setFixedHeight(1);
        else setFixedSize(1, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppColors::color(AppColors::Role::separator, palette()));
    }
};
}  // namespace

// Wraps body in a frame and takes it over: body becomes a child of the holder and is freed with
// it, so it may arrive without a parent.
QWidget* ExpandedSection::box(QWidget* body, bool innerMargin, QWidget* parent) {
    auto* holder = new TextBox(parent);
    auto* column = new QVBoxLayout(holder);
    const int m = innerMargin ? 12 : 0;
    column->setContentsMargins(m, m, m, m);
    body->setParent(holder);
    column->addWidget(body);
    return holder;
}

ExpandedSection::ExpandedSection(const QString& title, const QString& content, Pasteboard& pasteboard, Clock& clock,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(10);
    auto* head = new QHBoxLayout();
    title_ = label(title, Typography::Style::settingsLabel(), AppColors::secondaryText(), this);
    head->addWidget(title_);
    head->addStretch(1);
    copy_ = new CopyButton(pasteboard, clock, this);
    // The button gets the text itself and does not read the label, so it copies all of it whatever
    // part is selected there.
    copy_->setCopyText(content);
    head->addWidget(copy_);
    column->addLayout(head);
    content_ = label(content, Typography::font(13), AppColors::primaryText(), nullptr);
    content_->setWordWrap(true);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Follows the direction of the text, not that of the interface. AlignAbsolute is needed
    // because Qt otherwise mirrors AlignRight in a right-to-left layout and would put Arabic text
    // on the left.
    content_->setAlignment((content.isRightToLeft() ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft) | Qt::AlignTop);
    // Minimum makes the height hint a lower bound, so the layout does not squeeze wrapped text
    // below the height it asks for.
    content_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(box(content_, true, this));
}

MenuChooser::MenuChooser(QMenu* menu, QWidget* parent) : QAbstractButton(parent), menu_(menu) {
    if (menu_) DropDown::dressMenu(menu_);  // a choice like a drop-down's: its list's look
    setFont(Typography::font(11));
    AppColors::setTextColor(this, AppColors::secondaryText());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Opens at the button's lower left corner. popup() returns at once, so the click handler
        // does not wait for a choice; with no menu a press does nothing.
        if (menu_) menu_->popup(mapToGlobal(QPoint(0, height())));
    });
}

QSize MenuChooser::sizeHint() const {
    const QFontMetrics fm(font());
    // Text plus 18: the text starts at 2, the arrow follows after a gap of 4 and is 10 wide, and 2
    // remain at the right. For a text of 60 that is 78, with the arrow from 66 to 76.
    return {fm.horizontalAdvance(text()) + 4 + 10 + 4, std::max(fm.height(), 10) + 6};
}

void MenuChooser::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = isEnabled() ? palette().color(QPalette::ButtonText) : AppColors::disabledText();
    p.setPen(ink);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    p.drawText(QRect(2, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.drawImage(QRectF(2 + textWidth + 4, (height() - 10) / 2.0, 10, 10),
                SymbolIcons::image(QStringLiteral("chevron.down"), 10, ink, devicePixelRatioF()));
}

ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent) {
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressTrack::setProgress(double progress) {
    // An unchanged value is skipped to save a repaint. The value is stored as given; the limits
    // are applied in paintEvent().
    if (progress == progress_) return;
    progress_ = progress;
    update();
}

void ProgressTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - 4) / 2.0, width(), 4);
    QColor grey = AppColors::color(AppColors::Role::secondaryText, palette());
    grey.setAlphaF(0.2f);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawRoundedRect(track, 2, 2);
    // Values outside 0 to 1 are cut to the nearest end, so 1.3 fills the track. At 0 only the grey
    // track is drawn. A track 200 wide at 0.25 gets a green bar of 50.
    const double share = std::clamp(progress_, 0.0, 1.0);
    if (share <= 0) return;
    p.setBrush(AppColors::green());
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), 2, 2);
}

QPushButton* symbolTextButton(const QString& symbol, const QString& text, const QColor& accent, QWidget* parent) {
    // The icon is drawn in the accent itself and the text in the variant accentText() gives for
    // it. The icon size set below matches the 12 requested here, so the image is not scaled.
    auto* button = new QPushButton(SymbolIcons::icon(symbol, 12, accent), text, parent);
    button->setFlat(true);
    button->setFont(Typography::font(13));
    button->setCursor(Qt::PointingHandCursor);
    AppColors::setTextColor(button, AppColors::accentText(accent));
    button->setIconSize(QSize(12, 12));
    return button;
}

QWidget* divider(QWidget* parent, Qt::Orientation orientation) { return new Line(parent, orientation); }

}  // namespace HistoryViewParts
