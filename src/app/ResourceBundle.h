#pragma once
#include <QString>
#include <QStringList>

// Finds the resource bundle "Wispertail_Wispertail.bundle" once and serves the
// same folder to everyone. Candidates, in order:
//   1. the program's compiled-in resources (":/") + bundle
//   2. the program's folder + bundle
//   3. the installed data folder (<prefix>/share/wispertail) + bundle
//   4. the resource folder of the code's own module + bundle (none: the code is in the program)
//   5. the compiled-in resources themselves
// A candidate qualifies when it holds "en.lproj", "Assets/Icons/apple-logo.icns" or
// "wispertail@2x.png". When none does, the program's folder is used.
class ResourceBundle {
public:
    static inline const QString kBundleName = QStringLiteral("Wispertail_Wispertail.bundle");

    struct Locations {
        QString mainResourceDir;  // empty: none
        QString mainBundleDir;
        QString installedDataDir;  // stands where the bundle's Contents/Resources would be
        QString codeResourceDir;   // empty: none
    };
    static Locations standardLocations();
    static QStringList candidates(const Locations& locations);
    static bool qualifies(const QString& path);
    // Logs the outcome as the program does at first use.
    static QString find(const Locations& locations);

    // The process-wide result, computed once (thread-safe).
    static const QString& moduleBundle();
    static const QString& mainResourceDir();
};
