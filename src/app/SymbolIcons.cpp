#include "app/SymbolIcons.h"

#include "app/ResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>
#include <mutex>

namespace {
// Both places that path() looks in share this layout below their root.
QString symbolFile(const QString& root, const QString& name) {
    return root + QStringLiteral("/Assets/Symbols/") + name + QStringLiteral(".svg");
}

// The theme's folders of scalable icons, found once: symbolic icons live under
// "scalable/<context>" in older releases of the theme and "symbolic/<context>" in newer ones.
const QStringList& themeFolders() {
    // Scanned at first use and then kept, so a theme installed while the program runs is not
    // noticed until the next start.
    static const QStringList folders = [] {
        QStringList out;
        // The order matters, since themeFile() takes the first match: an earlier search path wins
        // over a later one, "scalable" over "symbolic" within it, and then contexts go by name.
        for (const QString& root : SymbolIcons::themeSearchPaths()) {
            for (const QString& kind : {QStringLiteral("scalable"), QStringLiteral("symbolic")}) {
                const QDir dir(root + QLatin1Char('/') + SymbolIcons::kThemeName + QLatin1Char('/') + kind);
                if (!dir.exists()) continue;
                for (const QString& context : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                    out << dir.filePath(context);
            }
        }
        return out;
    }();
    return folders;
}

// A null image is the sign of failure that image() acts on; it comes back when the data is empty
// or not valid SVG.
QImage render(const QByteArray& svg, int pixels) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds arbitrary memory, so it is cleared before anything is drawn on it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is fitted to the full square, so one that is not square itself would be
    // stretched.
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return picture;
}

// An unreadable file gives no bytes, which render() then turns into a null image.
QByteArray readAll(const QString& file) {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return {};
    return source.readAll();
}

// A bundled drawing: its tinted parts are written in currentColor.
QImage bundledImage(const QString& file, int pixels, const QColor& color) {
    QByteArray svg = readAll(file);
    // Replaced in the text before it is parsed. The colour goes in as #rrggbb without its alpha,
    // which is applied to the finished picture below.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QImage picture = render(svg, pixels);
    // An opaque colour needs no second pass.
    if (picture.isNull() || color.alpha() == 255) return picture;
    QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    // Fading the finished picture, not each shape, keeps overlapping shapes from showing through
    // one another. Parts with fixed colours fade as well. An alpha of 128 draws at about 0.5.
    painter.setOpacity(color.alphaF());
    painter.drawImage(0, 0, picture);
    return faded;
}

// A theme icon is drawn in one colour of its own; its shape is kept and the colour replaced.
QImage themeImage(const QString& file, int pixels, const QColor& color) {
    QImage picture = render(readAll(file), pixels);
    if (picture.isNull()) return picture;
    QPainter painter(&picture);
    // SourceIn keeps the coverage already drawn and takes the colour from the fill. The two alphas
    // multiply: a pixel covered by half, filled with a colour of alpha 128, ends at about 64.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
    return picture;
}
}  // namespace

// Gives the file of a bundled drawing, or an empty string when there is none. A slash is refused
// because the name must be a plain file name within the symbols folder.
QString SymbolIcons::path(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString bundled = symbolFile(ResourceBundle::moduleBundle(), name);
    if (QFileInfo::exists(bundled)) return bundled;
    // Tried for a drawing the chosen bundle lacks. When the chosen bundle is the compiled-in one,
    // this is the same path again and finds nothing new.
    const QString compiledIn = symbolFile(QStringLiteral(":/") + ResourceBundle::kBundleName, name);
    if (QFileInfo::exists(compiledIn)) return compiledIn;
    return {};
}

// Several names may share one theme icon, as "checkmark.circle" and "checkmark.circle.fill" do.
// For a name that is not listed, value() gives an empty string, which themeFile() answers with no
// file.
const QHash<QString, QString>& SymbolIcons::themeTable() {
    // Names with a drawing of their own in the bundle need no entry; one here is the stand-in should it go.
    static const QHash<QString, QString> table{
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("network-wireless-symbolic")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("arrow.2.circlepath"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("media-playlist-consecutive-symbolic")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkbox-checked-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("cloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("command"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("cpu"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("display"), QStringLiteral("video-display-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("doc.text.lock"), QStringLiteral("system-lock-screen-symbolic")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("exclamationmark.arrow.circlepath"), QStringLiteral("emblem-synchronizing-symbolic")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("dialog-error-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("eye.fill"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-conceal-symbolic")},
        {QStringLiteral("eye.slash.fill"), QStringLiteral("view-conceal-symbolic")},
        {QStringLiteral("figure.roll"), QStringLiteral("preferences-desktop-accessibility-symbolic")},
        {QStringLiteral("gear"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("gearshape.2"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("globe"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("globe.badge.chevron.backward"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("brain"), QStringLiteral("applications-science-symbolic")},
        {QStringLiteral("hammer.fill"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("preferences-desktop-accessibility-symbolic")},
        {QStringLiteral("hand.raised.slash"), QStringLiteral("preferences-system-privacy-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("key"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("key.fill"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("keyboard.slash"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("lock.circle"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("mic.slash"), QStringLiteral("microphone-disabled-symbolic")},
        {QStringLiteral("mic.slash.circle.fill"), QStringLiteral("microphone-disabled-symbolic")},
        {QStringLiteral("note"), QStringLiteral("accessories-text-editor-symbolic")},
        {QStringLiteral("note.text"), QStringLiteral("accessories-text-editor-symbolic")},
        {QStringLiteral("number.circle"), QStringLiteral("accessories-calculator-symbolic")},
        {QStringLiteral("number.square"), QStringLiteral("accessories-calculator-symbolic")},
        {QStringLiteral("paintbrush"), QStringLiteral("preferences-desktop-appearance-symbolic")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("pencil.circle.fill"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("person.badge.clock"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("person.circle.fill"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("phone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("play.circle"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("speedometer"), QStringLiteral("power-profile-performance-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("star.fill"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop-symbolic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left-symbolic")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("textformat.abc.dottedunderline"), QStringLiteral("tools-check-spelling-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("trash.circle.fill"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("waveform"), QStringLiteral("microphone-sensitivity-high-symbolic")},
        {QStringLiteral("waveform.and.mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("waveform.circle"), QStringLiteral("microphone-sensitivity-high-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-wireless-offline-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close-symbolic")},
    };
    return table;
}

QStringList SymbolIcons::themeSearchPaths() {
    // The user's own icons come first and so win over the system's.
    QStringList paths{QDir::homePath() + QStringLiteral("/.local/share/icons")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // These are the folders the XDG base directory specification gives for an unset or empty
    // variable.
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) paths << dir + QStringLiteral("/icons");
    // The package's own place, also when the session's list leaves it out.
    if (!paths.contains(QStringLiteral("/usr/share/icons"))) paths << QStringLiteral("/usr/share/icons");
    // The first of equal paths stays, so the order of precedence is kept. With XDG_DATA_DIRS at
    // "/a:/usr/share:/a" the list is the home folder's icons, "/a/icons" and "/usr/share/icons".
    paths.removeDuplicates();
    return paths;
}

// Finds the file of a theme icon by its exact name with ".svg" added, or gives an empty string.
QString SymbolIcons::themeFile(const QString& iconName) {
    if (iconName.isEmpty() || iconName.contains(QLatin1Char('/'))) return {};
    static QHash<QString, QString> found;
    // A hit may be an empty string: misses are remembered too, so an absent icon costs the search
    // through all folders only once.
    if (auto it = found.constFind(iconName); it != found.constEnd()) return *it;
    QString file;
    for (const QString& folder : themeFolders()) {
        const QString candidate = folder + QLatin1Char('/') + iconName + QStringLiteral(".svg");
        if (QFileInfo::exists(candidate)) {
            file = candidate;
            // The folders are in order of precedence, so the first match is the one to use.
            break;
        }
    }
    found.insert(iconName, file);
    return file;
}

SymbolIcons::Source SymbolIcons::source(const QString& name) {
    if (!path(name).isEmpty()) return Source::bundled;
    if (!themeFile(themeTable().value(name)).isEmpty()) return Source::theme;
    return Source::generic;
}

// `size` is in logical pixels; the picture holds size times ratio pixels each way and carries the
// ratio, so it is laid out at the logical size.
QImage SymbolIcons::image(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    if (size <= 0) return {};
    // Symbols are drawn many times per second while the pointer moves over a list.
    static QHash<QString, QImage> cache;
    // Everything that changes the pixels is in the key, alpha included. "gear" at size 16 in
    // opaque red for ratio 2 gives "gear|16|#ffff0000|2".
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.name(QColor::HexArgb)).arg(devicePixelRatio);
    // Returning a cached picture is cheap because QImage shares its data; a caller that paints on
    // its copy does not change the cached one.
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    // Rounded to whole pixels: 16 at ratio 1.25 gives 20, and 15 at 1.5 gives 22.5 and so 23.
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QImage picture;
    if (const QString bundled = path(name); !bundled.isEmpty())
        picture = bundledImage(bundled, pixels, color);
    else if (const QString themed = themeFile(themeTable().value(name)); !themed.isEmpty())
        picture = themeImage(themed, pixels, color);
    if (picture.isNull()) {
        // Noted only when the picture is made. A later call answered from the cache does not note
        // the name again, even after forgetStandIn().
        noteStandIn(name);
        picture = bundledImage(path(kGenericSymbol), pixels, color);
    }
    // Not even the generic symbol could be drawn. This is not cached, so the next call tries
    // again.
    if (picture.isNull()) return {};
    // Set before the picture goes into the cache, so that cached copies carry the ratio as well.
    picture.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, picture);
    return picture;
}

namespace {
// Created at first use, so it is ready even when a symbol is asked for while other statics are
// still being set up.
std::mutex& standInsMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read or change this list only with the mutex above held.
QStringList& standIns() {
    static QStringList names;
    return names;
}
}  // namespace

void SymbolIcons::noteStandIn(const QString& name) {
    std::lock_guard lock(standInsMutex());
    // Each name is listed once, in the order in which the names were first noted.
    if (!standIns().contains(name)) standIns() << name;
}

QStringList SymbolIcons::standInNames() {
    std::lock_guard lock(standInsMutex());
    // The copy is made while the lock is held, so the caller can go through it without locking.
    return standIns();
}

// Does nothing when the name is not in the list.
void SymbolIcons::forgetStandIn(const QString& name) {
    std::lock_guard lock(standInsMutex());
    standIns().removeAll(name);
}

// Holds the symbol once for plain and once for double-density screens. QPixmap is used, so this
// needs a running GUI application.
QIcon SymbolIcons::icon(const QString& name, int size, const QColor& color) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = image(name, size, color, ratio);
        // Sizes that could not be drawn are left out, so the icon is null when neither worked, as
        // with a size of 0.
        if (!picture.isNull()) result.addPixmap(QPixmap::fromImage(picture));
    }
    return result;
}

QIcon SymbolIcons::programIcon() {
    const QString relative = QStringLiteral("/Assets/Icons/wispertail.svg");
    // The chosen bundle comes before the compiled-in copy, as in path(). An icon without a picture
    // is returned when neither has the file.
    for (const QString& file : {ResourceBundle::moduleBundle() + relative,
                                QStringLiteral(":/") + ResourceBundle::kBundleName + relative})
        if (QFileInfo::exists(file)) return QIcon(file);
    return {};
}
