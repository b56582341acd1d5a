/*
 * Builds a scrolling pane of debugging sections and keeps its two tables in step with a timing
 * store and a ping service. The constructor lays out the fixed parts once and fills both tables.
 * After that a change signal marks its table as due, and a combined refresh redraws it while the
 * pane is visible, or showEvent() does so later. The timing table is updated row by row, so that a
 * clicked row survives its own click, while the ping table is rebuilt whole. The buttons act
 * through the pointers and functions in the dependencies, which are checked before use because
 * they may be unset.
 */
#include "diagnostics/DebugSettingsView.h"

#include "account/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "diagnostics/PerformanceMonitor.h"
#include "diagnostics/PingService.h"
#include "diagnostics/TimingRecordStore.h"
#include "model/DesignTokens.h"
#include "model/KeyNames.h"
#include "model/PushButton.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingWindow.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsView.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "transcription/NetworkMonitor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
// The result is a plain string, so a label made from it does not follow a later change of language
// by itself.
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// Used by both the show-from-the-start button and the full reset, so that the two clear the same
// key.
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");

// The standard system colours the tables speak in.
QColor green() { return AppColors::green(); }
QColor orange() { return AppColors::orange(); }
QColor red() { return AppColors::red(); }
QColor gray() { return AppColors::selectionGrey(); }
QColor blue() { return AppColors::blue(); }
QColor primary() { return AppColors::primaryText(); }
QColor secondary() { return AppColors::secondaryText(); }
// Takes the colour by value, so the caller's colour keeps its own opacity. Alpha runs from 0 for
// clear to 1 for solid.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The tables' widths are in pixels, so are their text sizes.
QFont sized(int pixels, QFont::Weight weight) {
    // Starts from the settings label style, so the family follows the other settings text and just
    // the size and weight are replaced.
    QFont font = Typography::Style::settingsLabel();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}
QFont caption() { return sized(11, QFont::Normal); }
QFont captionBold() { return sized(11, QFont::Bold); }
QFont caption2() { return sized(10, QFont::Normal); }
QFont title2Bold() { return sized(20, QFont::Bold); }
// The recycling mark in colour: the text fonts have a plain glyph of their own.
QFont withColorEmoji(QFont font) {
    // Families are tried in order, so the emoji font must come first to win over a plain glyph. It
    // would also be asked first for other characters such as digits, so use this for labels that
    // hold nothing but the mark.
    font.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} + font.families() + QStringList{font.family()});
    return font;
}
QFont monospaced(QFont font) {
    // The hint and the fixed pitch below guide the font matching when no installed family answers
    // to this name, so that digits still line up.
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Below 500 green, up to 999 orange, from 1000 red; nothing in the primary colour.
QColor recordLatencyColor(std::optional<std::int64_t> ms) {
    if (!ms) return primary();
    if (*ms < 500) return green();
    if (*ms < 1000) return orange();
    return red();
}
// Judges one step between two events, so its limits are tighter than those for a whole record: 49
// is green, 50 and 199 are orange, 200 is red.
QColor stepColor(std::int64_t ms) {
    if (ms < 50) return green();
    if (ms < 200) return orange();
    return red();
}
// Judges the time alone: 99 is green, 100 and 299 are orange, 300 is red. Whether the ping
// succeeded is shown by the status symbol instead.
QColor pingLatencyColor(int ms) {
    if (ms < 100) return green();
    if (ms < 300) return orange();
    return red();
}

QLabel* text(const QString& value, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(value, parent);
    // QLabel otherwise guesses the format, and a value from outside, such as an event name or a
    // ping error, could be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // An accent as text takes its readable form; in every text role, since a label inside a row that is a
    // button draws with the button's text role.
    AppColors::setTextColor(label, AppColors::accentText(color));
    return label;
}

// Each line of a table has a layout of its own, so nothing but these fixed widths holds a column
// in place. A new width has to be considered in the header and in the rows.
QLabel* cell(const QString& value, int width, Qt::Alignment alignment, const QFont& font, const QColor& color) {
    QLabel* label = text(value, font, color);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QLabel* symbol(const QString& name, int size, const QColor& color) {
    auto* label = new QLabel();
    // showExpanded() finds the two chevrons by this name, so the prefix and the symbol names have
    // to agree with the strings used there.
    label->setObjectName(QStringLiteral("symbol:") + name);
    // Holds copies of the name, size and colour, because it runs again on a palette change, long
    // after this call has returned.
    const auto draw = [label, name, size, color] {
        label->setPixmap(SymbolIcons::icon(name, size, AppColors::current(color)).pixmap(size, size));
    };
    draw();
    WindowParts::whenPaletteChanges(label, draw);  // a text colour is drawn again in the new palette
    label->setFixedSize(size, size);
    return label;
}

// Installs the layout on its owner at once, unlike row(), whose result still has to be placed by
// the caller.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Returned without a parent: the caller has to set it on a widget or add it to another layout,
// which then owns it.
QHBoxLayout* row(int spacing, const QMargins& margins = {}) {
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// A filled, optionally rounded and outlined rectangle under its children.
class Tinted : public QWidget {
public:
    Tinted(QColor fill, double radius, QColor stroke = QColor(Qt::transparent))
        : fill_(fill), stroke_(stroke), radius_(radius) {}
    bool useBase = false;  // the palette's text background instead of `fill_`

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on the path, so moving the rectangle in by half a pixel keeps
        // the whole outline inside the widget.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(stroke_.alpha() > 0 ? QPen(stroke_, 1) : Qt::NoPen);
        // Read from the palette at paint time, so a table body follows a new palette without being
        // rebuilt.
        p.setBrush(useBase ? palette().color(QPalette::Base) : fill_);
        p.drawRoundedRect(area, radius_, radius_);
    }

private:
    QColor fill_;
    QColor stroke_;
    double radius_;
};

QWidget* divider() {
    auto* line = new Tinted(withAlpha(secondary(), 0.25), 0);
    line->setFixedHeight(1);
    return line;
}

// The framed body of the two tables.
Tinted* tableFrame() {
    // The fill is left invalid because `useBase` makes paintEvent() ignore it. The layout comes
    // from column() and so is a QVBoxLayout, which both table refreshes rely on when they cast it
    // back.
    auto* frame = new Tinted(QColor(), 8, withAlpha(secondary(), 0.2));
    frame->useBase = true;
    column(frame, 0);
    return frame;
}

// With `lastFills` the last cell takes the spare width. Without it a stretch after the cells takes
// that width, and they stay packed to the left.
QWidget* headerRow(const QList<QLabel*>& cells, const QMargins& margins, bool lastFills) {
    auto* header = new Tinted(withAlpha(secondary(), 0.1), 0);
    header->setObjectName(QStringLiteral("tableHeader"));
    QHBoxLayout* layout = row(0, margins);
    header->setLayout(layout);
    for (QLabel* c : cells) layout->addWidget(c, c == cells.last() && lastFills ? 1 : 0);
    if (!lastFills) layout->addStretch(1);
    return header;
}

// A whole row that answers clicks, its cells included.
class ClickableRow : public QAbstractButton {
public:
    explicit ClickableRow(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // The row is as large as its cells need. Before a layout is set the size is invalid, which
    // tells a surrounding layout that there is no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves this pure virtual, so it must exist, but the cells draw themselves
    // and nothing is left to paint.
    void paintEvent(QPaintEvent*) override {}
};

// Mouse events pass through the child to the widget beneath it, so the whole area of a row or card
// counts as the button. The widget is returned so that the call can wrap an argument being added
// to a layout.
QWidget* transparentToClicks(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// Keeps a missing measurement apart from a measured zero: the first shows "-", the second "0".
QString cellOrDash(std::optional<std::int64_t> ms) { return ms ? QString::number(*ms) : QStringLiteral("-"); }

// Relies on recordRow() having put both chevrons into the row. findChild() finds the hidden one as
// well, so this works in both directions.
void showExpanded(QWidget* recordRow, bool expanded) {
    recordRow->findChild<QWidget*>(QStringLiteral("symbol:chevron.down"))->setVisible(expanded);
    recordRow->findChild<QWidget*>(QStringLiteral("symbol:chevron.right"))->setVisible(!expanded);
}

// Builds the row from the record as it stands. Later just the chevrons change, through
// showExpanded(), so another cell that should change after creation would need an update path of
// its own.
QWidget* recordRow(const TimingRecord& record, bool expanded, std::function<void()> toggle) {
    auto* button = new ClickableRow();
    button->setObjectName(QStringLiteral("recordRow"));
    // The button has no text of its own, so the time gives it a name for assistive tools.
    button->setAccessibleName(record.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    QHBoxLayout* layout = row(0, QMargins(8, 4, 8, 4));
    button->setLayout(layout);
    const QFont mono = monospaced(caption());
    // For a reused connection the mark replaces the DNS, TCP and TLS numbers, whether or not
    // values are stored. The record is captured by reference, which holds because the lambda is
    // not kept beyond this call.
    const auto network = [&record](std::optional<std::int64_t> ms) {
        return record.connectionReused ? QStringLiteral("♻️") : cellOrDash(ms);
    };
    const QFont networkFont = record.connectionReused ? withColorEmoji(mono) : mono;
    QFont totalFont = mono;
    totalFont.setWeight(QFont::DemiBold);
    // Both chevrons, one shown: a row changes its expansion without being made again.
    auto* chevronBox = new QWidget();
    // The fixed width keeps the cells to the right in place while one chevron hides and the other
    // appears.
    chevronBox->setFixedWidth(14);
    auto* chevronLayout = new QHBoxLayout(chevronBox);
    chevronLayout->setContentsMargins(0, 0, 0, 0);
    chevronLayout->addWidget(symbol(QStringLiteral("chevron.down"), 9, secondary()), 0, Qt::AlignCenter);
    chevronLayout->addWidget(symbol(QStringLiteral("chevron.right"), 9, secondary()), 0, Qt::AlignCenter);
    const QList<QWidget*> cells{
        chevronBox,
        cell(record.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")), 55, Qt::AlignLeft, mono, primary()),
        cell(network(record.dnsMs), 45, Qt::AlignRight, networkFont, primary()),
        cell(network(record.tcpMs), 45, Qt::AlignRight, networkFont, primary()),
        cell(network(record.tlsMs), 45, Qt::AlignRight, networkFont, primary()),
        cell(cellOrDash(record.apiLatencyMs), 55, Qt::AlignRight, mono, recordLatencyColor(record.apiLatencyMs)),
        cell(cellOrDash(record.postApiMs), 50, Qt::AlignRight, mono, primary()),
        cell(cellOrDash(record.totalE2EMs), 60, Qt::AlignRight, totalFont, recordLatencyColor(record.totalE2EMs)),
    };
    for (QWidget* c : cells) layout->addWidget(transparentToClicks(c));
    layout->addStretch(1);
    // The button is also the context of the connection, so the callback is released together with
    // the row.
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(toggle));
    showExpanded(button, expanded);
    return button;
}

QWidget* eventLine(const TimingEvent& event) {
    auto* line = new QWidget();
    line->setObjectName(QStringLiteral("eventLine"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont mono = monospaced(caption2());
    layout->addWidget(cell(event.name, 150, Qt::AlignLeft, mono, primary()));
    layout->addWidget(cell(event.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")), 90, Qt::AlignRight,
                           mono, secondary()));
    // A missing step and one below 1 ms both show the dash. A step of 1 gives "+1ms" in green, a
    // step of 250 gives "+250ms" in red.
    const std::optional<std::int64_t> step = event.durationFromPrevious;
    if (step && *step >= 1)
        layout->addWidget(cell(QStringLiteral("+%1ms").arg(*step), 70, Qt::AlignRight, mono, stepColor(*step)));
    else
        layout->addWidget(cell(QStringLiteral("—"), 70, Qt::AlignRight, mono, secondary()));
    // Without an offset from the start the cell is left out altogether. It is the last one on the
    // line, so no other column moves.
    if (event.durationFromStart)
        layout->addWidget(
            cell(QStringLiteral("(%1ms)").arg(*event.durationFromStart), 70, Qt::AlignRight, mono, secondary()));
    layout->addStretch(1);
    return line;
}

// Made for an expanded record and thrown away when it is collapsed, so opening it again builds the
// timeline anew from the record's events.
QWidget* recordDetails(const TimingRecord& record) {
    auto* outer = new QWidget();
    outer->setObjectName(QStringLiteral("recordDetails"));
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(8, 0, 8, 4);
    auto* box = new Tinted(withAlpha(secondary(), 0.05), 6);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    QLabel* title = text(tr_("Event Timeline"), captionBold(), secondary());
    title->setContentsMargins(0, 0, 0, 2);
    layout->addWidget(title);
    if (record.events.isEmpty())
        layout->addWidget(text(tr_("No detailed events recorded"), caption(), secondary()));
    for (const TimingEvent& event : record.events) layout->addWidget(eventLine(event));
    outerLayout->addWidget(box);
    return outer;
}

// A centred symbol over one or two lines of text, all in the secondary colour.
QWidget* emptyState(const QString& symbolName, int symbolSize, const QStringList& lines, const QList<QFont>& fonts,
                    int spacing, int padding) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->setSpacing(spacing);
    layout->addWidget(symbol(symbolName, symbolSize, secondary()), 0, Qt::AlignHCenter);
    // The fonts are read by the index of the line, so `fonts` needs at least as many entries as
    // `lines`.
    for (int i = 0; i < lines.size(); ++i) {
        QLabel* line = text(lines[i], fonts[i], secondary());
        line->setAlignment(Qt::AlignHCenter);
        layout->addWidget(line, 0, Qt::AlignHCenter);
    }
    return box;
}

QPushButton* smallButton(const QString& symbolName, const QString& title) {
    auto* button = new PushButton(title);
    button->setIcon(SymbolIcons::icon(symbolName, 12, primary()));
    button->setFont(caption());
    button->setIconSize(QSize(12, 12));
    // Inside a dialog an auto-default button can be triggered by the Enter key, and turning that
    // off leaves this action to a deliberate press.
    button->setAutoDefault(false);
    return button;
}

QPushButton* prominentButton(const QString& symbolName, const QString& title) {
    auto* button = new PushButton(title, PushButton::Kind::primary);
    button->setIcon(SymbolIcons::icon(symbolName, 14, AppColors::onAccent()));
    button->setObjectName(QStringLiteral("prominentButton"));
    button->setAutoDefault(false);
    button->setIconSize(QSize(14, 14));
    // Holds the button at its preferred size, so it does not stretch with the pane.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QPushButton* borderedButton(const QString& title) {
    auto* button = new PushButton(title);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QLabel* explanation(const QString& value) {
    QLabel* label = text(value, caption(), secondary());
    // Long sentences continue on another line instead of asking for more width, which matters
    // because the pane has no horizontal scroll bar.
    label->setWordWrap(true);
    return label;
}

// A filled circle that serves as a fixed mark in the legend and as the run indicator of the ping
// section. The indicator changes through setColor(), which also asks for the repaint.
class Dot : public QWidget {
public:
    explicit Dot(QColor color) : color_(color) { setFixedSize(8, 8); }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// Accepts any widget as the mark: a Dot for a latency band, or a text label for the reuse mark.
// The layout makes both mark and label children of the item, which then owns them.
QWidget* legendItem(QWidget* mark, const QString& label) {
    auto* item = new QWidget();
    QHBoxLayout* layout = row(4);
    item->setLayout(layout);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addWidget(text(label, caption2(), secondary()));
    return item;
}

// One of the menu-bar callout cards: symbol, title and subtitle on its tint.
class OptionCard : public QAbstractButton {
public:
    OptionCard(const QString& symbolName, const QString& title, const QString& subtitle, QColor tint) : tint_(tint) {
        setObjectName(QStringLiteral("optionCard"));
        setAccessibleName(title);
        setFixedSize(100, 80);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(8);
        layout->addStretch(1);
        layout->addWidget(transparentToClicks(symbol(symbolName, 24, tint)), 0, Qt::AlignHCenter);
        // QAbstractButton has a text() member that hides the helper of the same name, so the
        // global qualifier is needed here.
        QLabel* titleLabel = ::text(title, captionBold(), primary());
        QLabel* subtitleLabel = ::text(subtitle, caption2(), secondary());
        for (QLabel* l : {titleLabel, subtitleLabel}) {
            l->setAlignment(Qt::AlignHCenter);
            layout->addWidget(transparentToClicks(l), 0, Qt::AlignHCenter);
        }
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The symbol carries the full tint and the card a tenth of it, so symbol and text stand
        // out from their background.
        p.setBrush(withAlpha(tint_, 0.1));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor tint_;
};

// Gives back two things: the widget to place in a settings section and, through `layout`, the
// column to fill. `layout` is written without a check, so it must not be null.
QWidget* sectionBody(int spacing, QVBoxLayout** layout) {
    auto* body = new QWidget();
    *layout = column(body, spacing);
    return body;
}

// The locale's time with seconds and without a time zone.
QString mediumTime(const QDateTime& when) {
    // The long format has the seconds but also the zone, written with the letter t. Taking that
    // out can leave a double or trailing space, which is tidied too: a pattern "h:mm:ss AP t" ends
    // up as "h:mm:ss AP".
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return QLocale().toString(when.toLocalTime().time(), format.trimmed());
}
}  // namespace

// Connects the pane to the application's shared objects. `alerts` is not set here, and
// presentPerformanceReport() turns to the shared presenter when it is null.
DebugSettingsView::Dependencies DebugSettingsView::sharedDependencies() {
    Dependencies d;
    d.timing = &TimingRecordStore::shared();
    d.ping = &PingService::shared();
    d.performance = &PerformanceMonitor::shared();
    d.defaults = &Defaults::shared();
    d.clock = Platform::shared().clock;
    d.pasteboard = Platform::shared().pasteboard;
    // These are functions rather than pointers, so the shared objects behind them are fetched when
    // they are called and not while the dependencies are put together.
    d.showPopover = [] { MenuBarHighlightManager::shared().showPopover(QString(), 10); };
    d.showSpeechBubble = [](const QString& message) { MenuBarHighlightManager::shared().showSpeechBubble(message, 10); };
    d.resetOnboardingState = [] { PermissionService::shared().resetOnboardingState(); };
    d.showOnboarding = [] { OnboardingWindow::shared().show(); };
    d.ensureNetworkMonitor = [] { (void)NetworkMonitor::shared(); };
    d.hasAppDelegate = [] { return AppDelegate::shared() != nullptr; };
    // Null can mean that there is no delegate or that it has no such window. The waveform methods
    // ask hasAppDelegate first to tell the two apart.
    d.classicOverlay = []() -> HorizontalWaveformWindow* {
        AppDelegate* app = AppDelegate::shared();
        return app ? app->horizontalWaveformWindow() : nullptr;
    };
    return d;
}

// The global qualifier selects the helpers at the top of the file. Without it each of these three
// members would call itself.
QColor DebugSettingsView::recordLatencyColor(std::optional<std::int64_t> ms) { return ::recordLatencyColor(ms); }
QColor DebugSettingsView::stepColor(std::int64_t ms) { return ::stepColor(ms); }
QColor DebugSettingsView::pingLatencyColor(int ms) { return ::pingLatencyColor(ms); }

// `refresh_` takes the clock from `d_` and not from the parameter, which has been moved from by
// then, so `d_` has to be declared before `refresh_` in the class.
DebugSettingsView::DebugSettingsView(Dependencies dependencies, QWidget* parent)
    : QScrollArea(parent), d_(std::move(dependencies)), refresh_(*this, d_.clock, [this] {
          // The pane may have been hidden since the refresh was requested. The due flags then stay
          // set, and showEvent() picks them up.
          if (isVisible()) refreshDue();
      }) {
    setObjectName(QStringLiteral("DebugSettingsView"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is what makes the explanations wrap to
    // fit the pane.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Leaves the viewport unpainted, so the background behind the pane shows through.
    viewport()->setAutoFillBackground(false);

    column_ = new QWidget();
    column_->setObjectName(QStringLiteral("debugColumn"));
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(24);

    // Header.
    auto* header = new QWidget();
    QVBoxLayout* headerLayout = column(header, 8);
    QHBoxLayout* titleRow = row(8);
    titleRow->addWidget(symbol(QStringLiteral("hammer.fill"), 20, orange()), 0, Qt::AlignVCenter);
    titleRow->addWidget(text(tr_("Debug Settings"), title2Bold(), primary()));
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);
    headerLayout->addWidget(text(tr_("Debug and performance monitoring tools"), caption(), secondary()));
    layout->addWidget(header);
    layout->addWidget(divider());

    // Transcription timing log.
    {
        // Each section has a block of its own, so `body` and `content` can be reused as names.
        // Widgets that a refresh needs later are kept in members.
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        QHBoxLayout* top = row(8);
        top->addWidget(text(tr_("All durations in milliseconds (ms)"), caption(), secondary()));
        top->addStretch(1);
        QPushButton* clear = smallButton(QStringLiteral("trash"), tr_("Clear"));
        clear->setObjectName(QStringLiteral("clearTiming"));
        // Acts on the store alone. The table is redrawn by the handler of the store's changed
        // signal, connected at the end of this constructor.
        connect(clear, &QPushButton::clicked, this, [this] {
            if (d_.timing) d_.timing->clearRecords();
        });
        top->addWidget(clear);
        body->addLayout(top);
        // A holder between the top line and the legend, so that refreshTiming() can exchange the
        // table and the empty state without disturbing either neighbour.
        timingHolder_ = new QVBoxLayout();
        timingHolder_->setContentsMargins(0, 0, 0, 0);
        body->addLayout(timingHolder_);
        auto* legend = new QWidget();
        legend->setObjectName(QStringLiteral("legend"));
        QHBoxLayout* legendLayout = row(16);
        legend->setLayout(legendLayout);
        legendLayout->addWidget(legendItem(new Dot(green()), QStringLiteral("< 500ms")));
        legendLayout->addWidget(legendItem(new Dot(orange()), QStringLiteral("500-1000ms")));
        legendLayout->addWidget(legendItem(new Dot(red()), QStringLiteral("> 1000ms")));
        legendLayout->addWidget(legendItem(text(QStringLiteral("♻️"), withColorEmoji(caption2()), secondary()),
                                                  tr_("Reused")));
        legendLayout->addStretch(1);
        body->addWidget(legend);
        layout->addWidget(new SettingsSection(tr_("Transcription Timing Log"), content));
    }

    // Server ping log.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        QHBoxLayout* top = row(4);
        auto* dot = new Dot(gray());
        // The member has a more general type and refreshPing() casts it back unchecked, so nothing
        // but a Dot may be stored in it.
        runDot_ = dot;
        top->addWidget(dot, 0, Qt::AlignVCenter);
        // This label and the average start out empty and get their first text from refreshPing()
        // at the end of the constructor.
        runLabel_ = text(QString(), caption(), secondary());
        top->addWidget(runLabel_);
        top->addStretch(1);
        averageLabel_ = text(QString(), caption(), secondary());
        averageLabel_->setObjectName(QStringLiteral("pingAverage"));
        top->addWidget(averageLabel_);
        top->addSpacing(8);
        QPushButton* clear = smallButton(QStringLiteral("trash"), tr_("Clear"));
        clear->setObjectName(QStringLiteral("clearPings"));
        connect(clear, &QPushButton::clicked, this, [this] {
            if (d_.ping) d_.ping->setPingLogs({});
        });
        top->addWidget(clear);
        body->addLayout(top);
        pingHolder_ = new QVBoxLayout();
        pingHolder_->setContentsMargins(0, 0, 0, 0);
        body->addLayout(pingHolder_);
        layout->addWidget(new SettingsSection(tr_("Server Ping Log (45s interval)"), content));
    }

    // The tray icon's highlight.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(16, &body);
        body->addWidget(explanation(tr_("Test how the tray icon highlight will appear to new users")));
        QHBoxLayout* cards = row(12);
        auto* popover = new OptionCard(QStringLiteral("bubble.left.fill"), tr_("Option 1"),
                                       tr_("Popover"), SettingsView::accentColor());
        connect(popover, &QAbstractButton::clicked, this, [this] {
            if (d_.showPopover) d_.showPopover();
        });
        auto* bubble = new OptionCard(QStringLiteral("text.bubble.fill"), tr_("Option 2"),
                                      tr_("Speech Bubble"), orange());
        connect(bubble, &QAbstractButton::clicked, this, [this] {
            if (!d_.showSpeechBubble) return;
            d_.showSpeechBubble(d_.defaults ? MenuBarHighlightManager::startDictatingMessage(*d_.defaults, KeyNames::current())
                                            : MenuBarHighlightManager::startDictatingMessage());
        });
        cards->addWidget(popover);
        cards->addWidget(bubble);
        cards->addStretch(1);
        body->addLayout(cards);
        layout->addWidget(new SettingsSection(tr_("Tray Icon Highlight (First Launch)"), content));
    }

    // Onboarding.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        body->addWidget(explanation(tr_("Test onboarding flow from the beginning")));
        QPushButton* show = prominentButton(QStringLiteral("play.circle.fill"), tr_("Show Onboarding (Step 1)"));
        connect(show, &QPushButton::clicked, this, &DebugSettingsView::showOnboardingFromStart);
        body->addWidget(show, 0, Qt::AlignLeft);
        QPushButton* reset = borderedButton(tr_("Reset All Onboarding Flags"));
        reset->setObjectName(QStringLiteral("resetOnboarding"));
        reset->setFlat(true);
        reset->setFont(caption());
        // A copy of the button's own palette with one role changed, so its other colours stay as
        // they were.
        QPalette palette = reset->palette();
        palette.setColor(QPalette::ButtonText, AppColors::redText());
        reset->setPalette(palette);
        connect(reset, &QPushButton::clicked, this, &DebugSettingsView::resetAllOnboardingFlags);
        body->addWidget(reset, 0, Qt::AlignLeft);
        layout->addWidget(new SettingsSection(tr_("Onboarding"), content));
    }

    // Performance tools.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        body->addWidget(explanation(tr_("Generate diagnostics report")));
        QPushButton* report =
            prominentButton(QStringLiteral("doc.text.magnifyingglass"), tr_("Generate Performance Report"));
        connect(report, &QPushButton::clicked, this, &DebugSettingsView::generatePerformanceReport);
        body->addWidget(report, 0, Qt::AlignLeft);
        layout->addWidget(new SettingsSection(tr_("Performance Tools"), content));
    }

    // Network optimisation.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        auto* caching = new ToggleSwitch(tr_("Enable Smart DNS/Health Caching (1 hr)"));
        caching->setObjectName(QStringLiteral("smartCaching"));
        // The monitor stores the switch's default when it first starts.
        if (d_.ensureNetworkMonitor) d_.ensureNetworkMonitor();
        // The switch is on when no value is stored and when there are no defaults at all. It is
        // set before the toggled signal is connected, so showing the stored value does not write
        // it back.
        caching->setChecked(d_.defaults ? d_.defaults->boolOr(NetworkMonitor::kSmartCachingKey, true) : true);
        connect(caching, &QAbstractButton::toggled, this, [this](bool on) {
            if (d_.defaults) d_.defaults->set(NetworkMonitor::kSmartCachingKey, on);
        });
        body->addWidget(caching);
        body->addWidget(explanation(tr_("Reuses a health-check result for up to an hour.")));
        layout->addWidget(new SettingsSection(tr_("Network Optimization"), content));
    }

    // Waveform debug.
    {
        QVBoxLayout* body = nullptr;
        QWidget* content = sectionBody(12, &body);
        body->addWidget(explanation(tr_("Force hide stuck waveform window")));
        QHBoxLayout* buttons = row(12);
        QPushButton* hide = borderedButton(tr_("Force Hide Waveform"));
        connect(hide, &QPushButton::clicked, this, &DebugSettingsView::forceHideWaveform);
        QPushButton* check = borderedButton(tr_("Check Waveform State"));
        connect(check, &QPushButton::clicked, this, &DebugSettingsView::checkWaveformState);
        buttons->addWidget(hide);
        buttons->addWidget(check);
        buttons->addStretch(1);
        body->addLayout(buttons);
        layout->addWidget(new SettingsSection(tr_("Waveform Debug"), content));
    }

    // Footer.
    QHBoxLayout* footer = row(6);
    footer->addWidget(symbol(QStringLiteral("info.circle.fill"), 12, blue()), 0, Qt::AlignVCenter);
    footer->addWidget(text(tr_("Timing data is stored in memory only and clears on app restart"), caption(),
                           secondary()));
    footer->addStretch(1);
    layout->addLayout(footer);
    layout->addStretch(1);
    // Comes after the column has its layout, which QScrollArea needs in order to size the widget.
    // The scroll area owns the column from here on.
    setWidget(column_);
    column_->installEventFilter(this);

    // The pane is the context of both connections, so they end with it even if the store or the
    // service lives longer.
    if (d_.timing)
        connect(d_.timing, &TimingRecordStore::changed, this, [this] { scheduleRefresh(Table::timing); });
    if (d_.ping) connect(d_.ping, &PingService::pingLogsChanged, this, [this] { scheduleRefresh(Table::ping); });
    // The first fill is made directly, as no change signal has set a due flag yet.
    refreshTiming();
    refreshPing();
}

DebugSettingsView::~DebugSettingsView() = default;

bool DebugSettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The content's height is the pane's: tell the layout around it when it changes.
    if (watched == column_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    // The event is observed and not swallowed: the base class sees it next and decides whether it
    // goes on to its target.
    return QScrollArea::eventFilter(watched, event);
}

// QScrollArea bounds its own hint to a modest size. This one asks for the full height of the
// content: with no frame, a column of 600 by 900 gives 600 by 900.
QSize DebugSettingsView::sizeHint() const {
    const QSize content = column_->sizeHint();
    return QSize(content.width(), content.height() + 2 * frameWidth());
}

// The minimum height equals the preferred one, so a layout around the pane does not squeeze it
// below its content. Just the width may shrink, down to the column's minimum.
QSize DebugSettingsView::minimumSizeHint() const {
    return QSize(column_->minimumSizeHint().width(), sizeHint().height());
}

void DebugSettingsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Makes up for changes marked while the pane was hidden, and does nothing when no flag is set.
    refreshDue();
}

void DebugSettingsView::scheduleRefresh(Table table) {
    (table == Table::timing ? timingDue_ : pingDue_) = true;
    // A hidden pane catches up when it is shown again. A shown one updates once however
    // many changes came, never inside the change: a row's click also changes the store
    // while the row is still handling it.
    if (isVisible()) refresh_.request();
}

// Each flag is cleared before its refresh runs, so a change that arrives during the refresh marks
// the table again instead of being lost.
void DebugSettingsView::refreshDue() {
    if (std::exchange(timingDue_, false)) refreshTiming();
    if (std::exchange(pingDue_, false)) refreshPing();
}

// Brings the timing section into line with the store while touching as few widgets as possible. It
// returns early when nothing visible differs, otherwise it picks table or empty state, keeps,
// alters, makes or drops rows by record id, and finally puts them in order.
void DebugSettingsView::refreshTiming() {
    // Used when there is no store. Being static, it outlives the reference taken on the next line.
    static const QList<TimingRecord> none;
    const QList<TimingRecord>& records = d_.timing ? d_.timing->records() : none;
    const std::optional<QUuid> selectedRecord = d_.timing ? d_.timing->selectedRecordId() : std::nullopt;
    // Compared as a plain value: the optimiser cannot tell an empty optional's bytes are never read.
    const auto isSelected = [chosen = selectedRecord.value_or(QUuid()),
                             any = selectedRecord.has_value()](const QUuid& id) { return any && chosen == id; };
    // Most changes are the open record's events, which the table does not show: nothing to do.
    const bool showsTable = timingBody_ && timingBody_->objectName() == QStringLiteral("recordTable");
    // The table is current when it has the same ids in the same order and the same row open. With
    // B open out of A and B, a new event in B returns here, while opening A fails at the first
    // row. The sizes are compared first because std::equal() is given no end for the rows.
    if (showsTable && recordRows_.size() == records.size() &&
        std::equal(records.begin(), records.end(), recordRows_.begin(),
                   [&isSelected](const TimingRecord& record, const RecordRows& rows) {
                       return record.id == rows.id && isSelected(record.id) == rows.expanded;
                   }))
        return;
    if (timingBody_ && !showsTable && records.isEmpty()) return;  // the empty state shows already
    // Counts the passes that really change the section, since both early returns lie above it.
    ++timingTableUpdates_;
    const auto discard = [](QWidget* w) {
        if (!w) return;
        // Hidden at once because the deletion waits for the event loop, and the widget would
        // otherwise stay on screen until then.
        w->hide();
        w->deleteLater();  // it may be the row whose click is being handled
    };

    // Taken when the section changes between table and empty state, and on the first fill. The
    // rows are children of the old table and go with it, so their pointers have to be forgotten
    // here before the code below could reuse them.
    if (records.isEmpty() || !showsTable) {
        discard(timingBody_);
        timingBody_ = nullptr;
        recordRows_.clear();
    }
    if (records.isEmpty()) {
        QWidget* body = emptyState(QStringLiteral("clock.arrow.circlepath"), 30,
                                   {tr_("No transcriptions yet"),
                                    tr_("Make a transcription to see timing data")},
                                   {caption(), caption2()}, 8, 20);
        timingBody_ = body;
        timingHolder_->addWidget(body);
        return;
    }
    // Makes the header alone, and the rows are added further down. The header remains item 0 of
    // the layout for as long as the table exists.
    if (!timingBody_) {
        Tinted* table = tableFrame();
        table->setObjectName(QStringLiteral("recordTable"));
        const QFont bold = captionBold();
        table->layout()->addWidget(headerRow({cell(tr_("Time"), 60, Qt::AlignLeft, bold, primary()),
                                              cell(QStringLiteral("DNS"), 45, Qt::AlignRight, bold, primary()),
                                              cell(QStringLiteral("TCP"), 45, Qt::AlignRight, bold, primary()),
                                              cell(QStringLiteral("TLS"), 45, Qt::AlignRight, bold, primary()),
                                              cell(QStringLiteral("API"), 55, Qt::AlignRight, bold, primary()),
                                              cell(tr_("Post"), 50, Qt::AlignRight, bold, primary()),
                                              cell(tr_("Total E2E"), 70, Qt::AlignRight, bold, primary())},
                                             QMargins(8, 6, 8, 6), false));
        timingBody_ = table;
        timingHolder_->addWidget(table);
    }
    // By now the body is the table, since an empty store has returned above, and tableFrame() gave
    // it a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(timingBody_->layout());

    // Records are final once in the store: a row is made once and kept while its record stays.
    QHash<QUuid, RecordRows> kept;
    // Takes the present rows as a pool to draw from. If the table shows A, B, C and the store now
    // holds D, A, B, then A and B are reused, D is made, and C is left in the pool and removed.
    for (const RecordRows& rows : std::as_const(recordRows_)) kept.insert(rows.id, rows);
    QList<RecordRows> next;
    next.reserve(records.size());
    for (const TimingRecord& record : records) {
        const bool expanded = isSelected(record.id);
        // take() removes the entry, so what remains in `kept` after the loop belongs to records
        // that have left the store. An unknown id yields an entry without a row, which leads to a
        // new one.
        RecordRows rows = kept.take(record.id);
        if (!rows.row) {
            // The callback may run after this list has changed or the store has gone. It therefore
            // holds a copy of the id and a guarded pointer that turns null with the store, not a
            // reference to the record.
            QPointer<TimingRecordStore> store(d_.timing);
            const QUuid id = record.id;
            // A closed record gets no details widget, and the loops below skip that null entry.
            rows = {id, expanded, recordRow(record, expanded, [store, id] {
                        if (store) store->toggleExpanded(id);
                    }),
                    expanded ? recordDetails(record) : nullptr, divider()};
        } else if (rows.expanded != expanded) {
            // The row widget stays, as it may be the one whose click led here. Its chevron is
            // switched and just the details are made or dropped.
            rows.expanded = expanded;
            showExpanded(rows.row, expanded);
            if (expanded) {
                rows.details = recordDetails(record);
            } else {
                // Taken out of the layout now, since the deletion comes later and the widget would
                // still occupy a position in the ordering below. The pointer is cleared in the
                // same step, so the entry copied into `next` does not refer to a discarded widget.
                layout->removeWidget(rows.details);
                discard(std::exchange(rows.details, nullptr));
            }
        }
        next << rows;
    }
    for (const RecordRows& rows : std::as_const(kept))
        for (QWidget* w : {rows.row, rows.details, rows.divider}) {
            if (w) layout->removeWidget(w);
            discard(w);
        }
    // Below the header, in the store's order; a widget already in its place stays put.
    int index = 1;
    // A closed record takes two places and an open one three: with A open and B closed, A has 1 to
    // 3 and B has 4 and 5. A new widget has index -1, so it fails the comparison and is inserted.
    // Widgets behind it shift along and usually match already.
    for (const RecordRows& rows : std::as_const(next))
        for (QWidget* w : {rows.row, rows.details, rows.divider}) {
            if (!w) continue;
            if (layout->indexOf(w) != index) {
                layout->removeWidget(w);
                layout->insertWidget(index, w);
            }
            ++index;
        }
    // The list describes the layout again from here on, which the comparison at the top of the
    // next call depends on.
    recordRows_ = std::move(next);
}

// Rebuilds the ping table whole on each call, which is enough because its rows take no clicks and
// have no open state to preserve.
void DebugSettingsView::refreshPing() {
    const bool running = d_.ping && d_.ping->isRunning();
    static_cast<Dot*>(runDot_)->setColor(running ? green() : gray());
    runLabel_->setText(running ? tr_("Running") : tr_("Stopped"));
    const std::optional<int> average = d_.ping ? d_.ping->averageResponseTimeMs() : std::nullopt;
    averageLabel_->setVisible(average.has_value());
    // The placeholder is filled after translation, so a translated text has to keep its %1. An
    // average of 87 turns the key's own wording into "Avg: 87ms".
    averageLabel_->setText(average ? tr_("Avg: %1ms").arg(*average) : QString());

    // The old body remains in the holder until the event loop deletes it. Hiding it first means
    // that the layout gives it no room beside the new one.
    if (pingBody_) {
        pingBody_->hide();
        pingBody_->deleteLater();
    }
    const QList<PingService::PingLog> logs = d_.ping ? d_.ping->pingLogs() : QList<PingService::PingLog>();
    QWidget* body = nullptr;
    if (logs.isEmpty()) {
        body = emptyState(QStringLiteral("antenna.radiowaves.left.and.right"), 20, {tr_("No pings yet")},
                          {caption()}, 4, 12);
    } else {
        Tinted* table = tableFrame();
        table->setObjectName(QStringLiteral("pingTable"));
        auto* layout = static_cast<QVBoxLayout*>(table->layout());
        const QFont bold = captionBold();
        layout->addWidget(headerRow({cell(tr_("Time"), 80, Qt::AlignLeft, bold, primary()),
                                     cell(tr_("Response"), 70, Qt::AlignRight, bold, primary()),
                                     text(tr_("Status"), bold, primary())},
                                    QMargins(8, 4, 8, 4), true));
        // Reaches the status label, the third cell of the header just added, because text() sets
        // no alignment. The chain of indexes depends on the header being item 0 and on that order
        // of cells.
        static_cast<QLabel*>(layout->itemAt(0)->widget()->layout()->itemAt(2)->widget())
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QFont mono = monospaced(caption());
        // Shows the first entries in the order the service gives them, up to the limit. With fewer
        // entries than the limit all of them appear.
        const qsizetype shown = std::min<qsizetype>(logs.size(), kPingRowsShown);
        for (qsizetype i = 0; i < shown; ++i) {
            const PingService::PingLog& log = logs[i];
            auto* line = new QWidget();
            line->setObjectName(QStringLiteral("pingRow"));
            QHBoxLayout* cells = row(0, QMargins(8, 2, 8, 2));
            line->setLayout(cells);
            cells->addWidget(cell(mediumTime(log.timestamp), 80, Qt::AlignLeft, mono, primary()));
            cells->addWidget(cell(QStringLiteral("%1ms").arg(log.responseTimeMs), 70, Qt::AlignRight, mono,
                                  pingLatencyColor(log.responseTimeMs)));
            QHBoxLayout* status = row(4);
            // The stretch in front pushes the symbol and a possible error text to the right, in
            // line with the right-aligned status heading.
            status->addStretch(1);
            status->addWidget(symbol(log.success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                                     11, log.success ? green() : red()),
                              0, Qt::AlignVCenter);
            // The error text depends on the presence of an error and not on `success`, which
            // decides the symbol alone.
            if (log.error) {
                QLabel* error = text(*log.error, mono, primary());
                error->setObjectName(QStringLiteral("pingError"));
                error->setWordWrap(false);
                status->addWidget(error);
            }
            cells->addLayout(status, 1);
            layout->addWidget(line);
            // Puts a divider between rows but none after the last one shown, so three rows get
            // two. The last row is recognised by its id, so ids have to be distinct.
            if (log.id != logs[shown - 1].id) layout->addWidget(divider());
        }
        body = table;
    }
    pingBody_ = body;
    pingHolder_->addWidget(body);
}

void DebugSettingsView::showOnboardingFromStart() {
    // Closing the settings window may take this pane with it: keep what is needed.
    Defaults* defaults = d_.defaults;
    Clock* clock = d_.clock;
    const std::function<void()> show = d_.showOnboarding;
    // Closes the first window whose title matches and then stops looking. Nothing after the loop
    // reads `d_`, since the pane may be gone by then.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QString title = window->windowTitle();
        if (title.contains(QStringLiteral("Settings")) || title.contains(QStringLiteral("Preferences"))) {
            window->close();
            break;
        }
    }
    // The flag is removed before the onboarding window is shown, whether or not a settings window
    // was found.
    if (defaults) defaults->remove(kOnboardingCompleted);
    // Holds its own copy of the function, because it may run after the delay, when this pane no
    // longer exists.
    const auto showIt = [show] {
        if (show) show();
        Log::line(QStringLiteral("🎬 Showing onboarding from step 1"));
    };
    // Without a clock there is no delay, and the window is shown within this call.
    if (clock)
        clock->singleShot(kOnboardingDelayMs, nullptr, showIt);
    else
        showIt();
}

// Reaches further than showOnboardingFromStart(): it removes four stored keys and resets the
// onboarding state through its dependency, but it closes and opens no window.
void DebugSettingsView::resetAllOnboardingFlags() {
    if (d_.defaults)
        for (const QString& key : {kOnboardingCompleted, QStringLiteral("HasLaunchedBefore"),
                                   QStringLiteral("OnboardingAccessibilityWasGranted"),
                                   QStringLiteral("HotkeyMigrationVersion")})
            d_.defaults->remove(key);
    if (d_.resetOnboardingState) d_.resetOnboardingState();
    Log::line(QStringLiteral("🔄 Reset all onboarding flags"));
}

void DebugSettingsView::forceHideWaveform() {
    // A function that is not set and a negative answer are treated alike: the call ends before
    // anything is logged.
    if (!d_.hasAppDelegate || !d_.hasAppDelegate()) return;
    // An unset function and a null window both mean that there is nothing to hide, and the block
    // is skipped.
    if (HorizontalWaveformWindow* overlay = d_.classicOverlay ? d_.classicOverlay() : nullptr) {
        Log::line(QStringLiteral("🌊 Force hiding waveform (bypassing recording check)"));
        // The forced hide clears the recording flag first, so later hides work normally.
        overlay->hide(0.05, true);
    }
    Log::line(QStringLiteral("🛑 Force hid waveform window"));
}

void DebugSettingsView::checkWaveformState() {
    if (!d_.hasAppDelegate || !d_.hasAppDelegate()) return;
    // Tells whether the window object exists, not whether it is visible. The check just writes to
    // the log and leaves the window as it is.
    const bool exists = d_.classicOverlay && d_.classicOverlay();
    Log::line(QStringLiteral("📊 Waveform State Check:"));
    Log::line(QStringLiteral("   - Window exists: ") + (exists ? QStringLiteral("true") : QStringLiteral("false")));
    Log::line(QStringLiteral("   - Use 'Force Hide Waveform' if stuck"));
}

void DebugSettingsView::generatePerformanceReport() {
    if (!d_.performance) return;
    d_.performance->generateReport(this, [this](const PerformanceMonitor::PerformanceReport& report) {
        // Kept in a member because the text is needed twice: for the alert now, and for the copy
        // button once the alert has been answered.
        performanceReportText_ = report.formattedReport();
        showPerformanceReport_ = true;
        presentPerformanceReport();
    });
}

void DebugSettingsView::presentPerformanceReport() {
    AlertRequest alert;
    alert.title = tr_("Performance Report");
    alert.text = performanceReportText_;
    // The answer is an index into this list: 0 copies the report and 1 just closes. Cancelling is
    // tied to 1 below, so a new order has to be carried over to `cancelButton` and to the handler.
    alert.buttons = {tr_("Copy to Clipboard"), tr_("OK")};
    alert.cancelButton = 1;
    alert.window = this;
    // The answer may come after the pane has been destroyed, so the handler holds a guarded
    // pointer and checks it before touching a member.
    const auto answered = [self = QPointer<DebugSettingsView>(this)](int button) {
        if (!self) return;
        self->showPerformanceReport_ = false;
        if (button == 0 && self->d_.pasteboard) {
            self->d_.pasteboard->clearContents();
            self->d_.pasteboard->setString(self->performanceReportText_);
        }
    };
    // Asked when shown, not when the pane was built: the shared presenter may come later.
    AlertPresenter* presenter = d_.alerts ? d_.alerts : AlertPresenter::shared();
    // With nobody to show the alert, the handler is called with the index of the OK button. That
    // resets the showing flag and leaves the pasteboard alone.
    if (!presenter) {
        Log::line(QStringLiteral("🔔 Alert: Performance Report"));
        answered(1);
        return;
    }
    presenter->present(alert, answered);
}
