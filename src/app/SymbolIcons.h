#pragma once
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

// The interface's symbols ("mic", "gearshape", "arrow.down.circle.fill", ...). A
// name is drawn from the first of:
//   1. the SVG file of that name in the resource bundle's Assets/Symbols folder
//      (the program's own drawings, the same on every desktop);
//   2. the freedesktop icon the table below maps it to, from the Adwaita theme
//      (installed with the program), looked up in the theme folders directly so
//      that no desktop setting and no platform plugin decides which theme it is;
//   3. a neutral generic symbol (a dashed rounded square).
// A symbol's outline is drawn in the colour asked for; white parts of the
// bundled filled symbols stay white.
class SymbolIcons {
public:
    enum class Source { bundled, theme, generic };

    static inline const QString kThemeName = QStringLiteral("Adwaita");
    static inline const QString kGenericSymbol = QStringLiteral("square.dashed");

    // The bundled file of the symbol: the resource bundle's, else the compiled-in one;
    // empty when neither exists.
    static QString path(const QString& name);
    // Where the symbol comes from; an empty or unknown name is generic.
    static Source source(const QString& name);
    // Whether the name has a drawing of its own (bundled or from the theme).
    static bool exists(const QString& name) { return source(name) != Source::generic; }

    // The symbol names and the freedesktop icon names they map to.
    static const QHash<QString, QString>& themeTable();
    // The theme's file of a freedesktop icon name; empty when the theme lacks it.
    static QString themeFile(const QString& iconName);
    // The folders searched for the theme: $XDG_DATA_DIRS (else /usr/local/share and
    // /usr/share) each with "icons" appended, and ~/.local/share/icons before them.
    static QStringList themeSearchPaths();

    // `size` device-independent pixels square at `devicePixelRatio`; never null for
    // a positive size (an unknown name draws the generic symbol).
    static QImage image(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    // An icon of the symbol at `size` (and twice that for high-density screens).
    static QIcon icon(const QString& name, int size, const QColor& color);

    // The names drawn as the generic symbol so far in this process, each once: a view
    // that names a symbol nobody drew shows a stand-in, which the tests look for.
    static QStringList standInNames();
    static void forgetStandIn(const QString& name);

    // The program's own icon, from the resource bundle, else the compiled-in one.
    static QIcon programIcon();

private:
    static void noteStandIn(const QString& name);
};
