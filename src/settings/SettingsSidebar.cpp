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
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr std::int64_t kFrameMs = 16;

// Smooth start and end, as the platform's ease-in-out.
double easeInOut(double t) { return t * t * (3.0 - 2.0 * t); }

QColor mix(QColor from, QColor to, double t) {
    // A clear end takes the other end's colour, so a fade does not pass through black.
    if (from.alpha() == 0) from = QColor(to.red(), to.green(), to.blue(), 0);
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
    const QString relative = QStringLiteral("/Assets/Icons/wispertail.svg");
    for (const QString& file : {ResourceBundle::moduleBundle() + relative,
                                QStringLiteral(":/") + ResourceBundle::kBundleName + relative}) {
        if (!QFileInfo::exists(file)) continue;
        const QIcon icon(file);
        if (!icon.pixmap(SettingsSidebar::kLogoSize).isNull()) return icon;
    }
    return SymbolIcons::icon(QStringLiteral("mic.circle.fill"), SettingsSidebar::kLogoSize, QColor(0, 122, 255));
}
}  // namespace

SettingsSidebar::SettingsSidebar(SettingsView& view, Clock& clock, QWidget* parent)
    : QWidget(parent), view_(view), clock_(clock) {
    setObjectName(QStringLiteral("settingsSidebar"));
    setFixedWidth(SettingsView::kSidebarWidth);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);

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
    logo_->setToolTip(QStringLiteral("Visit Wispertail website"));
    connect(logo_, &QToolButton::clicked, this, [this] {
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
    update_->setToolTip(QStringLiteral("New update available!"));
    update_->hide();
    versionRow->addWidget(update_);
    versionRow->addStretch(1);
    column->addLayout(versionRow);
    footerLayout->addLayout(column, 1);

    retranslate();
    targets_ = currentTargets();
    connect(&view_, &SettingsView::selectedSidebarItemChanged, this, &SettingsSidebar::startTransition);
    connect(&view_, &SettingsView::hoveredSidebarItemChanged, this, &SettingsSidebar::startTransition);
}

SettingsSidebar::~SettingsSidebar() { clock_.cancel(transitionTimer_); }

void SettingsSidebar::retranslate() {
    const auto& d = view_.dependencies();
    versionLabel_->setText(d.localize ? d.localize(QStringLiteral("version_label")) : QStringLiteral("version_label"));
    versionValue_->setText(d.appVersion ? d.appVersion() : QString());
}

void SettingsSidebar::setUpdateAvailable(bool available) { update_->setVisible(available); }

QFont SettingsSidebar::nameFont(bool selected) const {
    return Typography::font(13, selected ? Typography::FontWeight::medium : Typography::FontWeight::regular);
}

int SettingsSidebar::rowHeight() const {
    return 2 * kRowVerticalPadding + std::max(kSymbolFrame, QFontMetrics(nameFont(true)).height());
}

QList<SettingsSidebar::Row> SettingsSidebar::rows() const {
    const QList<SettingsView::SidebarSection> sections = view_.sidebarSections();
    const int headerHeight = QFontMetrics(Typography::font(10)).height();
    const int content = std::max(kSymbolFrame, QFontMetrics(nameFont(true)).height());
    auto layout = [&](int padding, int spacing) {
        QList<Row> result;
        int y = kTopPadding;
        const int height = 2 * padding + content;
        for (qsizetype s = 0; s < sections.size(); ++s) {
            if (sections[s].title) {
                y += (s == 0 ? 0 : 12) + headerHeight + 4;
            } else if (s > 0) {
                y += kGroupGap;
            }
            for (const SettingsView::SidebarItem& item : sections[s].items) {
                Row row;
                row.name = item.name;
                row.symbol = item.symbol;
                row.rect = QRect(kRowInset, y, width() - 2 * kRowInset, height);
                row.symbolRect = QRect(row.rect.left() + kRowHorizontalPadding, y + (height - kSymbolFrame) / 2,
                                       kSymbolFrame, kSymbolFrame);
                const int textLeft = row.symbolRect.right() + 1 + kSymbolToName;
                row.textRect = QRect(textLeft, y + padding, row.rect.right() + 1 - kRowHorizontalPadding - textLeft,
                                     height - 2 * padding);
                result << row;
                y += height + spacing;
            }
        }
        return result;
    };
    QList<Row> result = layout(kRowVerticalPadding, kRowSpacing);
    // Rows that would reach the footer of a laid-out sidebar close up, down to 1 of padding.
    const int footerHeight = footer_ ? footer_->sizeHint().height() : 0;
    if (height() <= footerHeight + kTopPadding) return result;
    const int available = height() - footerHeight;
    for (int padding = kRowVerticalPadding - 1; padding >= 1 && !result.isEmpty() && result.last().rect.bottom() >= available;
         --padding)
        result = layout(padding, kRowSpacing);
    if (!result.isEmpty() && result.last().rect.bottom() >= available) result = layout(1, 0);
    return result;
}

std::optional<QString> SettingsSidebar::rowAt(const QPoint& point) const {
    for (const Row& row : rows())
        if (row.rect.contains(point)) return row.name;
    return std::nullopt;
}

double SettingsSidebar::transitionProgress() const {
    if (transitionTimer_ == Clock::kNoTimer) return 1.0;
    const double t = static_cast<double>(clock_.monotonicMs() - transitionStartMs_) / kTransitionMs;
    return std::clamp(t, 0.0, 1.0);
}

QColor SettingsSidebar::shownBackground(const QString& name) const {
    const QColor target = view_.backgroundColor(name);
    if (transitionTimer_ == Clock::kNoTimer) return target;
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
    QHash<QString, QColor> shown;
    for (auto it = targets_.constBegin(); it != targets_.constEnd(); ++it) {
        const QColor from = from_.value(it.key(), QColor(Qt::transparent));
        shown.insert(it.key(), transitionTimer_ == Clock::kNoTimer ? it.value() : mix(from, it.value(), progress));
    }
    from_ = shown;
    targets_ = currentTargets();
    transitionStartMs_ = clock_.monotonicMs();
    if (transitionTimer_ == Clock::kNoTimer) {
        transitionTimer_ = clock_.repeating(kFrameMs, this, [this] {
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
    const QColor base = palette().color(QPalette::Window);
    painter.fillRect(rect(), base.darker(104));
    painter.setPen(base.darker(118));
    painter.drawLine(width() - 1, 0, width() - 1, height());

    const QString selected = view_.selectedSidebarItem();
    const QColor accent = SettingsView::accentColor();
    for (const Row& row : rows()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.rect), kRowCornerRadius, kRowCornerRadius);
        painter.fillPath(shape, shownBackground(row.name));

        const bool isSelected = row.name == selected;
        const QColor symbolColor = isSelected ? accent : WindowParts::bodyTextColor();
        const QImage symbol = SymbolIcons::image(row.symbol, kSymbolSize, symbolColor, devicePixelRatioF());
        if (!symbol.isNull()) {
            const QRect target(row.symbolRect.left() + (kSymbolFrame - kSymbolSize) / 2,
                               row.symbolRect.top() + (kSymbolFrame - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
            painter.drawImage(target, symbol);
        }
        painter.setFont(nameFont(isSelected));
        painter.setPen(isSelected ? accent : AppColors::primaryText());
        painter.drawText(row.textRect, Qt::AlignLeft | Qt::AlignVCenter, row.name);
    }
}

void SettingsSidebar::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QString> row = rowAt(event->position().toPoint());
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
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<QString> row = rowAt(event->position().toPoint())) view_.setSelectedSidebarItem(*row);
}

void SettingsSidebar::leaveEvent(QEvent*) {
    pointingHand_ = false;
    setCursor(Qt::ArrowCursor);
    view_.setHoveredSidebarItem(std::nullopt);
}

void SettingsSidebar::resizeEvent(QResizeEvent*) {
    const int footerHeight = footer_->sizeHint().height();
    footer_->setGeometry(0, height() - footerHeight, width(), footerHeight);
}
