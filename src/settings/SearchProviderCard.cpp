#include "settings/SearchProviderCard.h"

#include "app/ResourceBundle.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "platform/Log.h"
#include "settings/ProcessingPaneParts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SearchProviderCard::SearchProviderCard(const QString& name, const QString& logoName, QWidget* parent)
    : QWidget(parent), name_(name), logo_(loadLogoImage(logoName)) {
    setObjectName(QStringLiteral("searchProvider:") + name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addSpacing(kTile);
    nameLabel_ = PaneParts::label(name, 12, Typography::FontWeight::medium, AppColors::primaryText(), this);
    nameLabel_->setAlignment(Qt::AlignHCenter);
    nameLabel_->setWordWrap(true);
    column->addWidget(nameLabel_);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(kTile);
    setAccessibleName(name);
}

QImage SearchProviderCard::loadLogoImage(const QString& logoName) {
    const QString path = ResourceBundle::moduleBundle() + QStringLiteral("/Assets/searchlogos/") + logoName +
                         QStringLiteral(".png");
    QImage image(path);
    if (image.isNull()) {
        Log::line(QStringLiteral("❌ Failed to load logo: ") + logoName);
        return {};
    }
    Log::line(QStringLiteral("✅ Loaded logo from Bundle.moduleBundle (Assets/searchlogos): ") + logoName);
    return image;
}

void SearchProviderCard::setSelected(bool selected) {
    selected_ = selected;
    AppColors::setTextColor(nameLabel_, selected ? AppColors::blueText() : AppColors::primaryText());
    update();
}

void SearchProviderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile((width() - kTile) / 2.0, 0, kTile, kTile);
    QColor fill = selected_ ? AppColors::blue() : AppColors::secondaryText();
    fill.setAlphaF(selected_ ? 0.10 : 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 16, 16);
    if (!logo_.isNull()) {
        QSizeF size = QSizeF(logo_.size()).scaled(48, 48, Qt::KeepAspectRatio);
        p.drawImage(QRectF(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2, size.width(),
                           size.height()),
                    logo_);
    } else {
        const QRectF glyph(tile.center().x() - 16, tile.center().y() - 16, 32, 32);
        p.drawImage(glyph, SymbolIcons::image(QStringLiteral("magnifyingglass"), 32, AppColors::secondaryText(),
                                              devicePixelRatioF()));
    }
    if (selected_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppColors::blue(), 2));
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 16, 16);
    }
}

void SearchProviderCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
