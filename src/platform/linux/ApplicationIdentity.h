#pragma once
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// An application's identity for everyone who needs one (front application,
// delivery): its .desktop id and Name when the window's process or WM_CLASS
// leads to an entry, else its WM_CLASS class.
//
// The applications folders are read once, on first use, and again when one of
// their directories changed (a cheap mtime check per question). Nothing found
// in an entry is ever executed; the process is only looked at through /proc.
// Thread-safe.
class ApplicationIdentity {
public:
    struct Identity {
        QString bundleIdentifier;  // desktop id, else the WM_CLASS class
        QString localizedName;     // the entry's Name in the user's language, else the WM_CLASS class
        bool fromDesktopEntry = false;
        QString iconName;  // the entry's Icon (a theme name or a path); empty without an entry
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // An entry as the application picker lists it.
    struct Listed {
        QString id;
        QString name;
        QString iconName;
        friend bool operator==(const Listed&, const Listed&) = default;
    };

    // `applicationDirs` in order of precedence (an id found in an earlier folder
    // hides the same id in a later one); `languages` the locale names to pick
    // Name[...] by, best first ("de_DE@euro", "de_DE", "de@euro", "de").
    explicit ApplicationIdentity(QStringList applicationDirs = standardApplicationDirs(),
                                 QStringList languages = messageLanguages());
    static ApplicationIdentity& shared();

    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
    static QStringList standardApplicationDirs();
    // From LC_ALL, LC_MESSAGES or LANG, as the desktop entry format matches them.
    static QStringList messageLanguages();

    // `pid` 0 when the process is unknown or runs on another machine. Tried in
    // order, all case-insensitive: an entry whose StartupWMClass is the class,
    // then the instance; an entry whose id is the class; the one entry that
    // starts exactly this process's executable; an entry whose id is the instance.
    Identity identify(qint64 pid, const QString& wmInstance, const QString& wmClass);

    // The entries of the scan (first id wins, Hidden dropped) that ask to be shown
    // (NoDisplay dropped), in scan order. Reads the folders when they changed.
    QList<Listed> applications();
    // One application entry file the user chose; its id is its file name without
    // ".desktop". None when it is no application entry or is hidden.
    std::optional<Listed> readEntry(const QString& path);

private:
    struct Entry {
        QString id;
        QString name;
        QString icon;
        bool noDisplay = false;
        QStringList programs;   // Exec without arguments, TryExec; as written
        QStringList resolved;   // the same as canonical paths, filled when first needed
        bool resolvedDone = false;
    };

    void refreshIfStale();       // mutex held
    void rebuild();              // mutex held
    void scan(const QString& dir, const QString& prefix, int depth, QSet<QString>& seen);
    std::optional<int> entryStartingProcess(qint64 pid);
    const QStringList& resolvedPrograms(Entry& entry);

    QStringList dirs_;
    QStringList languages_;
    QMutex mutex_;
    bool indexed_ = false;
    QList<Entry> entries_;
    QHash<QString, int> byWmClass_;       // lower-case StartupWMClass -> entry, first wins
    QHash<QString, int> byId_;            // lower-case id -> entry
    QMultiHash<QString, int> byProgram_;  // file name of a program -> entries
    QHash<QString, qint64> stamps_;       // every directory read (and the missing top folders) -> mtime in ns, -1 absent
};
