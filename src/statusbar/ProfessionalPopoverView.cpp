/*
 * Fills a callout of fixed size with a logo, two title lines, the trigger key and a dismiss
 * button, and paints the rounded card behind them. The constructor labels the key with the names
 * of the function key; the first showEvent() runs loadHotkey(), which reads the chosen key into
 * the two public strings, and applyHotkey() copies those into the labels. Setting the strings
 * alone therefore changes nothing on screen. The button only calls onDismiss, so closing the
 * callout is left to whoever set it.
 */
#include "statusbar/ProfessionalPopoverView.h"

#include "app/ResourceBundle.h"
#include "model/KeyNames.h"
#include "platform/Defaults.h"
#include "settings/KeyboardShortcutsView.h"
#include "statusbar/CalloutStyle.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kLogoSize = 36;

// The logo on a faint white tile with rounded corners.
QPixmap logoTile(const QPixmap& logo, qreal dpr) {
    // The pixmap is allocated in device pixels, 72 x 72 at a ratio of 2. Setting the ratio on it
    // lets the drawing below stay in 36 x 36 logical units.
    QPixmap tile(QSize(kLogoSize, kLogoSize) * dpr);
    tile.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared first; the corners outside the clip
    // stay transparent.
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), 8, 8);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, kLogoSize, kLogoSize), QColor(255, 255, 255, 26));
    // Fits the logo's logical size into 32 x 32 with its proportions kept, then centres it. A 64 x
    // 32 logo becomes 32 x 16 and lands at (2, 10).
    const QSizeF fitted = QSizeF(logo.size() / logo.devicePixelRatio()).scaled(kLogoSize - 4, kLogoSize - 4, Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(QPointF((kLogoSize - fitted.width()) / 2, (kLogoSize - fitted.height()) / 2), fitted), logo,
                 QRectF(logo.rect()));
    return tile;
}

// Returns a null pixmap when the file gives no image. An icon made from a path can be non-null and
// still yield no pixmap, so callers test the pixmap and not the path.
QPixmap renderFile(const QString& path, qreal dpr) {
    const QIcon icon(path);
    if (icon.isNull()) return {};
    QPixmap pixmap = icon.pixmap(QSize(kLogoSize, kLogoSize), dpr);
    return pixmap.isNull() ? QPixmap() : pixmap;
}
}  // namespace

ProfessionalPopoverView::ProfessionalPopoverView(Defaults* defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    using namespace callout_style;
    const KeyNames keys = KeyNames::current();
    hotkeySymbol = keys.keyCap(KeyUsed::Kind::functionKey);
    hotkeyDisplayName = keys.name(KeyUsed::Kind::functionKey);
    setObjectName(QStringLiteral("professionalPopover"));
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    // Header: the logo, then the two lines.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("popoverLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    QPixmap image = loadAppLogo();
    // Without a logo a waveform symbol takes its place. If that fails too, the label stays empty
    // but keeps its fixed size, so the titles do not move.
    if (image.isNull()) image = renderFile(ResourceBundle::moduleBundle() + QStringLiteral("/Assets/Symbols/waveform.circle.fill.svg"), devicePixelRatioF());
    if (!image.isNull()) logo->setPixmap(logoTile(image, devicePixelRatioF()));
    header->addWidget(logo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(this, text("Sign In Successful!"), 15, QFont::Bold, false, "popoverTitle"));
    titles->addWidget(label(this, text("Ready to dictate"), 13, QFont::Normal, true, "popoverSubtitle"));
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("popoverDivider"));
    divider->setFixedHeight(1);
    QColor line = palette().color(QPalette::WindowText);
    // The line is the text colour at a tenth of its opacity. HexArgb writes the alpha into the
    // style sheet; the default colour name would drop it and give a solid line.
    line.setAlphaF(0.1f);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(line.name(QColor::HexArgb)));
    layout->addWidget(divider);

    // "Press [key] to start dictating.", the key's name written out under the row.
    auto* instruction = new QVBoxLayout;
    instruction->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(label(this, text("Press"), 13, QFont::Normal, true, "popoverPress"));
    badge_ = label(this, hotkeySymbol, 20, QFont::Bold, false, "popoverBadge");
    badge_->setAlignment(Qt::AlignCenter);
    // Keeps the badge wide for a cap of a single character; a longer text such as "Ctrl" may widen
    // it further.
    badge_->setMinimumWidth(50);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: black; border-radius: 10px; padding: 1px 14px;"
                                         " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                         " stop:0 #FFD60A, stop:1 #FF9500); }"));
    row->addWidget(badge_);
    row->addWidget(label(this, text("to start dictating."), 13, QFont::Normal, true, "popoverToStart"));
    row->addStretch(1);
    instruction->addLayout(row);
    keyName_ = label(this, hotkeyDisplayName, 12, QFont::Medium, true, "popoverKeyName");
    keyName_->setAlignment(Qt::AlignCenter);
    instruction->addWidget(keyName_);
    layout->addLayout(instruction);
    layout->addStretch(1);

    QPushButton* dismiss = accentButton(this, text("Got it!"), 13, 8, 5, "popoverDismiss");
    dismiss->setToolTip(text("Dismiss this message"));
    // onDismiss is looked up at the click, so the owner may set or replace it after construction.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (onDismiss) onDismiss();
    });
    layout->addWidget(dismiss);
}

// The settings are read on the first show only; later shows keep the texts unless loadHotkey() is
// called again. It runs before the base handler, so the labels hold the chosen key before the
// first paint.
void ProfessionalPopoverView::showEvent(QShowEvent* event) {
    if (!loaded_) {
        loaded_ = true;
        loadHotkey();
    }
    QWidget::showEvent(event);
}

void ProfessionalPopoverView::loadHotkey() {
    const HotkeyOption key = defaults_ ? KeyboardShortcutsView::getCurrentTranscriptionKey(*defaults_)
                                       : KeyboardShortcutsView::getCurrentTranscriptionKey();
    if (const std::optional<KeyUsed> used = key.keyUsed()) {
        const KeyNames keys = KeyNames::current();
        hotkeySymbol = keys.keyCap(*used);
        hotkeyDisplayName = keys.name(*used);
    } else {
        // No key: the option's own dash and "None".
        const QString name = key.displayName();
        // Keeps what stands before the first parenthesis: "None (off)" would become "None", the
        // trim removing the space left over. A name without a parenthesis is used whole.
        const qsizetype parenthesis = name.indexOf(QLatin1Char('('));
        hotkeyDisplayName = (parenthesis < 0 ? name : name.left(parenthesis)).trimmed();
        hotkeySymbol = key.keySymbol();
    }
    applyHotkey();
}

void ProfessionalPopoverView::applyHotkey() {
    badge_->setText(hotkeySymbol);
    keyName_->setText(hotkeyDisplayName);
}

// Tries every name under one root before going to the next root, so the last candidate of an
// earlier root wins over the first of a later one.
QPixmap ProfessionalPopoverView::loadAppLogo(const QStringList& roots) {
    // Our logo artwork first under its own name, then the program's icon.
    static const QStringList names{QStringLiteral("Assets/Icons/apple-logo.svg"), QStringLiteral("Assets/Icons/apple-logo.png"),
                                   QStringLiteral("Assets/Icons/wispertail.svg")};
    for (const QString& root : roots) {
        // An empty root would turn the path into "/Assets/...", which points at the root of the
        // file system.
        if (root.isEmpty()) continue;
        for (const QString& name : names) {
            const QString path = root + QLatin1Char('/') + name;
            if (!QFileInfo::exists(path)) continue;
            // A file that does not load as an image moves on to the next.
            QPixmap pixmap = renderFile(path, 2.0);
            if (!pixmap.isNull()) return pixmap;
        }
    }
    return {};
}

// The module's own bundle is searched before the main resource directory.
QPixmap ProfessionalPopoverView::loadAppLogo() {
    return loadAppLogo({ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir()});
}

void ProfessionalPopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.15f);
    p.setPen(QPen(border, 1));
    p.setBrush(palette().color(QPalette::Window));
    // A one-point pen straddles its path, so the rectangle is moved in by half a point: at a width
    // of 280 the path runs from 0.5 to 279.5 and the whole stroke stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
