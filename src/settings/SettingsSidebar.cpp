/*
 * Paints a scrollable list of rows by hand above a footer of real widgets. Selection and hover
 * live in SettingsView: the mouse handlers only hand it a row name, and its signals come back to
 * start a colour transition and, for a selection, to scroll. Row positions are not stored;
 * layoutRows() works them out anew for painting, hit tests and the scroll range, so these agree.
 * While transitionTimer_ runs, row backgrounds blend from `from_` towards the view's present
 * colour. The scroll range must be synced before a scroll value is set, or the bar clamps it to an
 * outdated range.
 */
#include "settings/SettingsSidebar.h"

#include "app/ResourceBundle.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "settings/SettingsView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Time between repaints in a transition: 200 ms makes about 13 steps.
constexpr std::int64_t kFrameMs = 16;

// Smooth start and end, as the platform's ease-in-out.
double easeInOut(double t) { return t * t * (3.0 - 2.0 * t); }

QColor mix(QColor from, QColor to, double t) {
    // A clear end takes the other end's colour, so a fade does not pass through black.
    if (from.alpha() == 0) from = QColor(to.red(), to.green(), to.blue(), 0);
    // If both ends are clear, `from` has already taken the colour of `to`, and the blend stays
    // clear throughout. From clear to a solid blue, t = 0.5 gives the same blue at half alpha.
    if (to.alpha() == 0) to = QColor(from.red(), from.green(), from.blue(), 0);
    auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QLabel* footerLabel(QWidget* parent, const char* name, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The program's own icon from the resource bundle, else the microphone symbol in blue.
QIcon logoIcon() {
    // Candidates are tried in order: the file in the bundle's directory, then the one compiled
    // into the program under ":/".
    const QString relative = QStringLiteral("/Assets/Icons/wispertail.svg");
    for (const QString& file : {ResourceBundle::moduleBundle() + relative,
                                QStringLiteral(":/") + ResourceBundle::kBundleName + relative}) {
        if (!QFileInfo::exists(file)) continue;
        const QIcon icon(file);
        // A file can exist and still not render, for example when no SVG icon support is
        // installed, so a null pixmap moves on to the next candidate.
        if (!icon.pixmap(SettingsSidebar::kLogoSize).isNull()) return icon;
    }
    return SymbolIcons::icon(QStringLiteral("mic.circle.fill"), SettingsSidebar::kLogoSize, QColor(0, 122, 255));
}
}  // namespace

SettingsSidebar::SettingsSidebar(SettingsView& view, Clock& clock, QWidget* parent)
    : QWidget(parent), view_(view), clock_(clock) {
    setObjectName(QStringLiteral("settingsSidebar"));
    setFixedWidth(SettingsView::kSidebarWidth);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QStringLiteral("sidebarScrollBar"));
    scrollBar_->hide();
    // The rows are painted at an offset taken from the bar's value, so a new value needs a
    // repaint.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });
    // A thin thumb without arrows, in the secondary text token, again under a new palette.
    const auto styleScrollBar = [bar = scrollBar_] {
        QColor thumb = AppColors::secondaryText();
        // 140 of 255 is about 55 % opacity. The name is written as HexArgb below because the plain
        // form would drop the alpha.
        thumb.setAlpha(140);
        bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                                          " min-height: 24px; margin: 1px; }"
                                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                          " { background: transparent; }")
                               .arg(thumb.name(QColor::HexArgb)));
    };
    styleScrollBar();
    WindowParts::whenPaletteChanges(scrollBar_, styleScrollBar);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footerLayout = new QHBoxLayout(footer_);
    footerLayout->setContentsMargins(16, 16, 16, 32);
    footerLayout->setSpacing(8);

    logo_ = new QToolButton(footer_);
    logo_->setObjectName(QStringLiteral("logoButton"));
    logo_->setAutoRaise(true);
    logo_->setIcon(logoIcon());
    logo_->setIconSize(QSize(kLogoSize, kLogoSize));
    logo_->setFixedSize(kLogoSize, kLogoSize);
    logo_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    logo_->setCursor(Qt::PointingHandCursor);
    connect(logo_, &QToolButton::clicked, this, [this] {
        // The callback is optional; when it is unset a click on the logo does nothing.
        if (view_.dependencies().showHelpAndSupport) view_.dependencies().showHelpAndSupport();
    });
    footerLayout->addWidget(logo_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    const QFont small = Typography::font(10);
    versionLabel_ = footerLabel(footer_, "versionLabel", small, WindowParts::bodyTextColor());
    column->addWidget(versionLabel_);
    auto* versionRow = new QHBoxLayout();
    versionRow->setSpacing(4);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionValue_ = footerLabel(footer_, "versionValue", Typography::Style::settingsLabel(), AppColors::primaryText());
    versionRow->addWidget(versionValue_);
    update_ = new QToolButton(footer_);
    update_->setObjectName(QStringLiteral("updateButton"));
    update_->setAutoRaise(true);
    update_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.down.circle.fill"), 16, QColor(255, 149, 0)));
    update_->setIconSize(QSize(16, 16));
    update_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    update_->setCursor(Qt::PointingHandCursor);
    update_->hide();
    versionRow->addWidget(update_);
    versionRow->addStretch(1);
    column->addLayout(versionRow);
    footerLayout->addLayout(column, 1);

    retranslate();
    // Taken before any signal can start a transition, so the first one fades from the colours
    // already shown. With an empty table the selected row would fade in from clear.
    targets_ = currentTargets();
    // A selection both fades and scrolls; a hover only fades, so the list does not move under the
    // pointer.
    connect(&view_, &SettingsView::selectedSidebarItemChanged, this, &SettingsSidebar::startTransition);
    connect(&view_, &SettingsView::selectedSidebarItemChanged, this, &SettingsSidebar::scrollToRow);
    connect(&view_, &SettingsView::hoveredSidebarItemChanged, this, &SettingsSidebar::startTransition);
}

// The repeating callback uses this object, so it must not outlast it. The clock therefore has to
// outlive the sidebar.
SettingsSidebar::~SettingsSidebar() { clock_.cancel(transitionTimer_); }

void SettingsSidebar::retranslate() {
    const auto& d = view_.dependencies();
    // With no localiser set, the key itself serves as the text.
    const auto localize = [&d](const QString& key) { return d.localize ? d.localize(key) : key; };
    versionLabel_->setText(localize(QStringLiteral("version_label")));
    logo_->setToolTip(localize(QStringLiteral("Visit Wispertail website")));
    update_->setToolTip(localize(QStringLiteral("New update available!")));
    versionValue_->setText(d.appVersion ? d.appVersion() : QString());
    update();  // the row names are drawn, not held
}

void SettingsSidebar::setUpdateAvailable(bool available) { update_->setVisible(available); }

QFont SettingsSidebar::nameFont(bool selected) const {
    return Typography::font(13, selected ? Typography::FontWeight::medium : Typography::FontWeight::regular);
}

int SettingsSidebar::rowHeight() const {
    // Measured in the selected row's font for every row, so that selecting a row does not move the
    // others. With a font height of 16 this gives 2 * 6 + 20 = 32.
    return 2 * kRowVerticalPadding + std::max(kSymbolFrame, QFontMetrics(nameFont(true)).height());
}

QList<SettingsSidebar::Row> SettingsSidebar::rows() const {
    return layoutRows(scrollBar_->value());
}

QRect SettingsSidebar::listArea() const {
    // Uses the same size hint as resizeEvent(), so the list ends exactly where the footer begins.
    // In a sidebar 600 high with a footer of 85 the area is 515 high; one shorter than its footer
    // gets an empty area, not a negative one.
    return QRect(0, 0, width(), std::max(0, height() - footer_->sizeHint().height()));
}

// The one source of row geometry. An offset of 0 gives positions within the whole list, as the
// scroll arithmetic needs; the bar's value gives positions in the widget, as painting and hit
// tests need.
QList<SettingsSidebar::Row> SettingsSidebar::layoutRows(int offset) const {
    QList<Row> result;
    int y = kTopPadding - offset;
    const int height = rowHeight();
    const QList<SettingsView::SidebarSection> sections = view_.sidebarSections();
    const auto& localize = view_.dependencies().localize;
    for (qsizetype s = 0; s < sections.size(); ++s) {
        // The first section gets no gap above it, since kTopPadding already stands there.
        if (sections[s].title) {
            const QFont header = Typography::font(10);
            y += (s == 0 ? 0 : 12) + QFontMetrics(header).height() + 4;
        } else if (s > 0) {
            y += kGroupGap;
        }
        for (const SettingsView::SidebarItem& item : sections[s].items) {
            Row row;
            row.name = item.name;
            row.text = localize ? localize(item.name) : item.name;
            row.symbol = item.symbol;
            row.rect = QRect(kRowInset, y, width() - 2 * kRowInset, height);
            row.symbolRect = QRect(row.rect.left() + kRowHorizontalPadding, y + (height - kSymbolFrame) / 2,
                                   kSymbolFrame, kSymbolFrame);
            // QRect::right() is the last pixel inside, hence the + 1 here and below. The symbol
            // starts at 10 + 12 = 22 and is 20 wide, so right() is 41 and the text starts at 41 +
            // 1 + 8 = 50. In a sidebar 220 wide the text gets 210 - 12 - 50 = 148.
            const int textLeft = row.symbolRect.right() + 1 + kSymbolToName;
            row.textRect = QRect(textLeft, y + kRowVerticalPadding,
                                 row.rect.right() + 1 - kRowHorizontalPadding - textLeft,
                                 height - 2 * kRowVerticalPadding);
            result << row;
            y += height + kRowSpacing;
        }
    }
    return result;
}

std::optional<QString> SettingsSidebar::rowAt(const QPoint& point) const {
    if (!listArea().contains(point)) return std::nullopt;
    for (const Row& row : rows())
        if (row.rect.contains(point)) return row.name;
    return std::nullopt;
}

double SettingsSidebar::transitionProgress() const {
    // No timer means no transition, which counts as finished.
    if (transitionTimer_ == Clock::kNoTimer) return 1.0;
    // The cast comes before the division, which would otherwise be in whole numbers and stay 0
    // until the end. After 50 ms this is 0.25, which easeInOut() turns into about 0.16.
    const double t = static_cast<double>(clock_.monotonicMs() - transitionStartMs_) / kTransitionMs;
    return std::clamp(t, 0.0, 1.0);
}

QColor SettingsSidebar::shownBackground(const QString& name) const {
    const QColor target = view_.backgroundColor(name);
    if (transitionTimer_ == Clock::kNoTimer) return target;
    // A row missing from `from_`, such as one added since the transition began, fades in from
    // clear.
    return mix(from_.value(name, QColor(Qt::transparent)), target, easeInOut(transitionProgress()));
}

QHash<QString, QColor> SettingsSidebar::currentTargets() const {
    QHash<QString, QColor> targets;
    for (const SettingsView::SidebarSection& section : view_.sidebarSections())
        for (const SettingsView::SidebarItem& item : section.items) targets.insert(item.name, view_.backgroundColor(item.name));
    return targets;
}

void SettingsSidebar::startTransition() {
    // Start from what is on screen now, mid-transition or not.
    const double progress = easeInOut(transitionProgress());
    // The shown colours are collected before `from_`, `targets_` and the start time are replaced,
    // because the blend still depends on the old values. A row caught halfway through a fade thus
    // continues from its half colour without a jump.
    QHash<QString, QColor> shown;
    for (auto it = targets_.constBegin(); it != targets_.constEnd(); ++it) {
        const QColor from = from_.value(it.key(), QColor(Qt::transparent));
        shown.insert(it.key(), transitionTimer_ == Clock::kNoTimer ? it.value() : mix(from, it.value(), progress));
    }
    from_ = shown;
    // Reads the view's state, so the view must already hold the new selection or hover when it
    // emits its signal.
    targets_ = currentTargets();
    transitionStartMs_ = clock_.monotonicMs();
    // A running timer is kept and only its start time moves, so quick hover changes never stack up
    // several timers.
    if (transitionTimer_ == Clock::kNoTimer) {
        transitionTimer_ = clock_.repeating(kFrameMs, this, [this] {
            // Clearing the id makes shownBackground() return the plain target, and the update()
            // that follows paints that last frame.
            if (transitionProgress() >= 1.0) {
                clock_.cancel(transitionTimer_);
                transitionTimer_ = Clock::kNoTimer;
            }
            update();
        });
    }
    update();
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A shade toward the text colour sets the sidebar off in light and dark palettes alike
    // (darkening a dark window barely shows); the hairline is the separator token.
    const QColor base = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // Moves a channel 4 % of the way in whole numbers: from 255 towards 0 gives 245, from 30
    // towards 230 gives 38.
    const auto toward = [](int from, int to) { return from + (to - from) * 4 / 100; };
    painter.fillRect(rect(), QColor(toward(base.red(), text.red()), toward(base.green(), text.green()),
                                    toward(base.blue(), text.blue())));
    painter.setPen(AppColors::separator());
    // Drawn before the clip is set, so that the line also runs down beside the footer.
    painter.drawLine(width() - 1, 0, width() - 1, height());

    // The sections may have changed since the last paint. Syncing first lets the bar clamp its
    // value before rows() reads it as the offset.
    syncScrollRange();
    // Keeps rows scrolled past the list's end from being painted in the footer's strip.
    painter.setClipRect(listArea());
    const QString selected = view_.selectedSidebarItem();
    const QColor selectedInk = AppColors::selectionText();
    for (const Row& row : rows()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.rect), kRowCornerRadius, kRowCornerRadius);
        painter.fillPath(shape, shownBackground(row.name));

        const bool isSelected = row.name == selected;
        const QColor symbolColor = isSelected ? selectedInk : WindowParts::bodyTextColor();
        const QImage symbol = SymbolIcons::image(row.symbol, kSymbolSize, symbolColor, devicePixelRatioF());
        if (!symbol.isNull()) {
            // Centres the symbol of 18 in its frame of 20, one unit in from each side. The image
            // is requested for the screen's pixel ratio, but the target stays in logical units.
            const QRect target(row.symbolRect.left() + (kSymbolFrame - kSymbolSize) / 2,
                               row.symbolRect.top() + (kSymbolFrame - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
            painter.drawImage(target, symbol);
        }
        painter.setFont(nameFont(isSelected));
        painter.setPen(isSelected ? selectedInk : AppColors::primaryText());
        painter.drawText(row.textRect, Qt::AlignLeft | Qt::AlignVCenter, row.text);
    }
}

void SettingsSidebar::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QString> row = rowAt(event->position().toPoint());
    // The cursor is set only when the pointer passes between a row and empty space, not on each
    // move.
    if (row.has_value() != pointingHand_) {
        pointingHand_ = row.has_value();
        if (pointingHand_)
            setCursor(Qt::PointingHandCursor);
        else
            setCursor(Qt::ArrowCursor);
    }
    view_.setHoveredSidebarItem(row);
}

void SettingsSidebar::mouseReleaseEvent(QMouseEvent* event) {
    // The row is looked up where the button is released, and a release off the rows leaves the
    // selection as it is.
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<QString> row = rowAt(event->position().toPoint())) view_.setSelectedSidebarItem(*row);
}

void SettingsSidebar::leaveEvent(QEvent*) {
    // mouseMoveEvent() compares against this flag, so it is reset along with the cursor; otherwise
    // the hand would not return on re-entry to a row.
    pointingHand_ = false;
    setCursor(Qt::ArrowCursor);
    view_.setHoveredSidebarItem(std::nullopt);
}

void SettingsSidebar::resizeEvent(QResizeEvent*) {
    // The footer is in no layout, so it is placed by hand at the bottom edge whenever the size
    // changes.
    const int footerHeight = footer_->sizeHint().height();
    footer_->setGeometry(0, height() - footerHeight, width(), footerHeight);
    showFromTheTop();
}

void SettingsSidebar::showEvent(QShowEvent*) { showFromTheTop(); }

// A new height shows the list from its top, scrolled only as far as the selected row needs.
void SettingsSidebar::showFromTheTop() {
    syncScrollRange();
    // Back to the top first, because scrollToRow() moves only when the row is out of view and
    // would otherwise keep the old offset.
    scrollBar_->setValue(0);
    scrollToRow(view_.selectedSidebarItem());
}

void SettingsSidebar::wheelEvent(QWheelEvent* event) {
    // With nothing to scroll the event is ignored, so that a parent widget can use it.
    if (scrollBar_->maximum() == 0) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const int step = rowHeight() + kRowSpacing;
    // Touchpads report pixels, which are used as they are. A wheel notch is 120 units of angle and
    // moves three rows: with a step of 32, an angle of -120 gives 96 further down. The signs are
    // turned because a positive delta means scrolling up.
    const int delta = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() * step * 3 / 120;
    scrollBar_->setValue(scrollBar_->value() + delta);
    // The rows moved under a pointer that did not: the highlight follows the row now under it.
    const std::optional<QString> row = rowAt(event->position().toPoint());
    view_.setHoveredSidebarItem(row);
    event->accept();
}

// The list grows with the built panes: past the footer it scrolls instead of running under it.
void SettingsSidebar::syncScrollRange() {
    // Laid out at offset 0, so the measured height does not depend on how far the list is
    // scrolled.
    const QList<Row> all = layoutRows(0);
    const QRect area = listArea();
    // Leaves 8 free below the last row. If that row's bottom edge is at 600, the content ends at
    // 608, and an area 515 high gives an overflow of 93.
    const int contentBottom = all.isEmpty() ? 0 : all.last().rect.bottom() + 1 + kRowSpacing + 8;
    const int overflow = std::max(0, contentBottom - area.height());
    // This also runs in each paint, so an unchanged range is left alone. A smaller range can clamp
    // the value, and valueChanged then asks for another paint.
    if (scrollBar_->maximum() != overflow) scrollBar_->setRange(0, overflow);
    scrollBar_->setPageStep(std::max(1, area.height()));
    scrollBar_->setSingleStep(rowHeight() + kRowSpacing);
    constexpr int kBarWidth = 8;  // inside the rows' inset, so it covers no row
    // The bar stops one unit short of the right edge, leaving the separator line visible.
    scrollBar_->setGeometry(width() - kBarWidth - 1, 0, kBarWidth, area.height());
    scrollBar_->setVisible(overflow > 0);
}

void SettingsSidebar::scrollToRow(const QString& name) {
    // A selection can change before the next paint has brought the range up to date, so it is
    // synced here too.
    syncScrollRange();
    if (scrollBar_->maximum() == 0) return;
    const QRect area = listArea();
    for (const Row& row : layoutRows(0)) {
        if (row.name != name) continue;
        // Rows and value are both in list positions here. A row above the view is brought to the
        // top, and the first row, at 20, gives exactly 0. A row below it is brought to the bottom:
        // an edge at 500 in an area 400 high gives 100. A row already in view, or a name not
        // found, moves nothing.
        const int value = scrollBar_->value();
        if (row.rect.top() - kRowSpacing < value)
            scrollBar_->setValue(row.rect.top() - kTopPadding);  // with the top's margin above it
        else if (row.rect.bottom() + 1 + kRowSpacing > value + area.height())
            scrollBar_->setValue(row.rect.bottom() + 1 + kRowSpacing - area.height());
        return;
    }
}
