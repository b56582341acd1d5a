// The desktop's .desktop files, as the application identity reads them (an entry
// in an applications folder, looked up by its id and by its StartupWMClass), and
// the mimeapps.list the URL handler registration rewrites: setting the default
// keeps every other line, and setting it again changes nothing.
#include "FuzzSupport.h"
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/XdgUrlSchemes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = fuzz::bytes(data, size);
    static QTemporaryDir dir;  // under $TMPDIR, which fuzz/run.sh points at memory
    static const QString applications = [] {
        QDir(dir.path()).mkpath(QStringLiteral("applications"));
        return dir.filePath(QStringLiteral("applications"));
    }();
    {
        QFile entry(applications + QStringLiteral("/fuzz-app.desktop"));
        FUZZ_CHECK(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(entry.write(text) == text.size());
    }
    ApplicationIdentity identity({applications}, {QStringLiteral("de_DE"), QStringLiteral("de")});
    const ApplicationIdentity::Identity byId = identity.identify(0, QStringLiteral("x"), QStringLiteral("fuzz-app"));
    if (byId.fromDesktopEntry) {
        FUZZ_CHECK(byId.bundleIdentifier == QLatin1String("fuzz-app"));
        FUZZ_CHECK(!byId.localizedName.isEmpty());
    } else {
        FUZZ_CHECK(byId.bundleIdentifier == QLatin1String("fuzz-app") && byId.localizedName == QLatin1String("fuzz-app"));
    }
    const ApplicationIdentity::Identity byClass = identity.identify(0, QString(), QStringLiteral("Other"));
    FUZZ_CHECK(!byClass.fromDesktopEntry || byClass.bundleIdentifier == QLatin1String("fuzz-app"));

    const QString desktopId = QStringLiteral("com.wispertail.app.desktop");
    const QByteArray once = XdgUrlSchemes::withDefault(text, QStringLiteral("wispertail"), desktopId);
    FUZZ_CHECK(once.endsWith('\n'));
    FUZZ_CHECK(once.contains("x-scheme-handler/wispertail=com.wispertail.app.desktop;"));
    FUZZ_CHECK(XdgUrlSchemes::withDefault(once, QStringLiteral("wispertail"), desktopId) == once);
    return 0;
}
