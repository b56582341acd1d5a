#pragma once
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program's logo for the wizard and the sign-in window: the icon in the
// resource bundle's Assets/Icons (PNG before SVG), then the one in the program's
// own resources, then a microphone drawn from our own SVG. Looked up afresh at
// every call (it runs while a view is built); main thread only.
class AppLogo {
public:
    static constexpr int kImageSize = 240;  // pixels of an SVG rendering
    static constexpr int kGroupSize = 120;  // the framed logo, points
    static constexpr int kGroupRadius = 20;

    struct Found {
        QImage image;
        QString source;  // the file it came from; empty for the microphone fallback
    };
    // The Assets/Icons folders, in the order they are tried.
    static QStringList searchFolders();
    static Found load();
    static Found load(const QStringList& folders);
    // The microphone fallback, never null.
    static QImage microphone();
    // The logo fitted into a 120-point square with rounded corners and a soft
    // shadow below, at `opacity` (the offline screen's 0.6).
    static QPixmap logoGroup(const QImage& logo, qreal devicePixelRatio, qreal opacity = 1.0);
};
