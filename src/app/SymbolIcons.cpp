#include "app/SymbolIcons.h"

#include "app/ResourceBundle.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

namespace {
QString symbolFile(const QString& root, const QString& name) {
    return root + QStringLiteral("/Assets/Symbols/") + name + QStringLiteral(".svg");
}
}  // namespace

QString SymbolIcons::path(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString bundled = symbolFile(ResourceBundle::moduleBundle(), name);
    if (QFileInfo::exists(bundled)) return bundled;
    const QString compiledIn = symbolFile(QStringLiteral(":/") + ResourceBundle::kBundleName, name);
    if (QFileInfo::exists(compiledIn)) return compiledIn;
    return {};
}

QImage SymbolIcons::image(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // Symbols are drawn many times per second while the pointer moves over a list.
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.name(QColor::HexArgb)).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    const QString file = path(name);
    if (file.isEmpty() || size <= 0) return {};
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return {};
    // The files draw their tinted parts in currentColor; the opacity goes on the painter.
    QByteArray svg = source.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};

    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, picture);
    return picture;
}

QIcon SymbolIcons::icon(const QString& name, int size, const QColor& color) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = image(name, size, color, ratio);
        if (!picture.isNull()) result.addPixmap(QPixmap::fromImage(picture));
    }
    return result;
}

QIcon SymbolIcons::programIcon() {
    const QString relative = QStringLiteral("/Assets/Icons/wispertail.svg");
    for (const QString& file : {ResourceBundle::moduleBundle() + relative,
                                QStringLiteral(":/") + ResourceBundle::kBundleName + relative})
        if (QFileInfo::exists(file)) return QIcon(file);
    return {};
}
