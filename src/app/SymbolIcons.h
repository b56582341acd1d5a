#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// The interface's symbols ("mic", "gearshape", "arrow.down.circle.fill", ...),
// drawn from the SVG files in the resource bundle's Assets/Symbols folder, so they
// look the same on every desktop whatever its icon theme. A symbol's outline is
// drawn in the colour asked for; white parts of filled symbols stay white.
class SymbolIcons {
public:
    // The file of the symbol: the resource bundle's, else the compiled-in one;
    // empty when neither exists.
    static QString path(const QString& name);
    static bool exists(const QString& name) { return !path(name).isEmpty(); }

    // `size` device-independent pixels square at `devicePixelRatio`; a null image
    // when the symbol does not exist.
    static QImage image(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    // An icon of the symbol at `size` (and twice that for high-density screens).
    static QIcon icon(const QString& name, int size, const QColor& color);

    // The program's own icon, from the resource bundle, else the compiled-in one.
    static QIcon programIcon();
};
