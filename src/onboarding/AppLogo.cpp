/*
 * Picks a usable logo image and paints it framed for display. load() takes the folders of
 * searchFolders() in order and tries both file names in one folder before it moves to the next;
 * the first file that decodes wins. When none does, the built-in SVG is rendered instead and the
 * source stays empty. logoGroup() does not look anything up: it works on whatever image it is
 * handed.
 */
#include "onboarding/AppLogo.h"

#include "app/ResourceBundle.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {
const char* const kIconNames[] = {"wispertail.png", "wispertail.svg"};

// A round microphone badge, white on the accent blue.
const QByteArray kMicrophoneSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
    "<circle cx='50' cy='50' r='48' fill='#0A84FF'/>"
    "<rect x='38' y='20' width='24' height='40' rx='12' fill='white'/>"
    "<path d='M28 48 a22 22 0 0 0 44 0' fill='none' stroke='white' stroke-width='6' stroke-linecap='round'/>"
    "<line x1='50' y1='70' x2='50' y2='82' stroke='white' stroke-width='6' stroke-linecap='round'/>"
    "</svg>";

QImage render(QSvgRenderer& renderer) {
    QImage image(AppLogo::kImageSize, AppLogo::kImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the badge leaves the corners uncovered, so
    // they must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Gives a null image for a missing file, a folder or unreadable content, which load() takes as the
// sign to go on. An SVG is rendered at kImageSize whatever its own size; other formats keep their
// own pixels.
QImage loadFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return {};
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        return renderer.isValid() ? render(renderer) : QImage();
    }
    return QImage(path);
}
}  // namespace

QStringList AppLogo::searchFolders() {
    QStringList folders{ResourceBundle::moduleBundle() + QStringLiteral("/Assets/Icons")};
    const QString own = ResourceBundle::mainResourceDir() + QStringLiteral("/Assets/Icons");
    // Without the empty check the path would become "/Assets/Icons" at the file system's root.
    // When both bundles are the same folder it is listed once.
    if (!ResourceBundle::mainResourceDir().isEmpty() && !folders.contains(own)) folders << own;
    return folders;
}

AppLogo::Found AppLogo::load() { return load(searchFolders()); }

AppLogo::Found AppLogo::load(const QStringList& folders) {
    Log::line(QStringLiteral("🖼️ loadAppLogo() called"));
    for (const QString& folder : folders)
        for (const char* name : kIconNames) {
            const QString path = QDir(folder).filePath(QLatin1String(name));
            // A file that is there but does not read as an image is passed over.
            const QImage image = loadFile(path);
            if (image.isNull()) continue;
            Log::line(QStringLiteral("✅ App logo loaded from ") + path);
            return {image, path};
        }
    Log::line(QStringLiteral("⚠️ Failed to load custom logo. Falling back to the microphone symbol"));
    return {microphone(), QString()};
}

QImage AppLogo::microphone() {
    QSvgRenderer renderer(kMicrophoneSvg);
    return render(renderer);
}

QPixmap AppLogo::logoGroup(const QImage& logo, qreal devicePixelRatio, qreal opacity) {
    // Room below and around for the shadow (radius 8, 4 points down).
    const int margin = 12;
    const QSizeF size(kGroupSize + 2 * margin, kGroupSize + 2 * margin);
    // In device pixels: at ratio 2 the 144 points (120 + 2 * 12) become 288 pixels. Once the ratio
    // is set on the pixmap, the painting below is in points.
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    const QRectF frame(margin, margin, kGroupSize, kGroupSize);
    // A soft shadow: rings of falling alpha, 10 % black at the core.
    for (int ring = 8; ring >= 1; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(frame.translated(0, 4).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                              kGroupRadius + ring / 2.0, kGroupRadius + ring / 2.0);
        // Integer division gives alphas of 3, 3, 4, 5, 6, 8, 13 and 26 from the outermost ring
        // inwards. Each ring is filled whole, so they add up towards the middle.
        painter.fillPath(shadow, QColor(0, 0, 0, 26 / ring));
    }
    QPainterPath clip;
    clip.addRoundedRect(frame, kGroupRadius, kGroupRadius);
    // Set after the shadow, which reaches outside the frame and would be cut off.
    painter.setClipPath(clip);
    // Scaled to device pixels and drawn at that size divided by the ratio, so it stays sharp. At
    // ratio 2 a 200 x 100 logo becomes 240 x 120 pixels, shown as 120 x 60 points in the middle.
    const QImage fitted = logo.scaled((frame.size() * devicePixelRatio).toSize(), Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
    const QSizeF shown = QSizeF(fitted.size()) / devicePixelRatio;
    painter.drawImage(QRectF(frame.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), fitted);
    return pixmap;
}
