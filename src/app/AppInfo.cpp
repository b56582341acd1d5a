/*
 * Builds the strings that identify the program from values compiled in, the executable's
 * modification time and the kernel release. The version, build number and build hash all read
 * through currentBundleInfo(), so one override reaches them and, by way of version(), the user
 * agent. The system version comes from uname() and does not follow the override.
 */
#include "app/AppInfo.h"

#include "app/AppConfiguration.h"
#include "platform/CheckedNumber.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <curl/curl.h>
#include <optional>
#include <sys/utsname.h>

namespace AppInfo {
namespace {
std::optional<BundleInfo> g_override;

// A missing key gives an invalid QVariant, whose type is not QString, so it takes the fallback
// just as a number would. An empty string is text and is returned as it is.
QString textOr(const QVariantMap& info, const QString& key, const QString& fallback) {
    const QVariant v = info.value(key);
    if (v.metaType().id() == QMetaType::QString) return v.toString();
    return fallback;
}

QString signedHex(std::int64_t value) {
    if (value < 0) {
        // Subtracting from zero in unsigned arithmetic also works for the smallest int64, whose
        // negation would overflow a signed type. Example: -255 gives magnitude 255 and the text
        // "-ff".
        const std::uint64_t magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(value);
        return QStringLiteral("-") + QString::number(magnitude, 16);
    }
    return QString::number(static_cast<std::uint64_t>(value), 16);
}
}  // namespace

BundleInfo currentBundleInfo() {
    // The override replaces everything, the executable path included; nothing is merged with the
    // compiled-in values.
    if (g_override) return *g_override;
    BundleInfo bundle;
    bundle.info.insert("CFBundleShortVersionString", QStringLiteral(WISPERTAIL_VERSION));
    bundle.info.insert("CFBundleVersion", QStringLiteral(WISPERTAIL_BUILD_NUMBER));
    const QString fixedHash = QStringLiteral(WISPERTAIL_BUILD_HASH);
    // The key is left out when there is no fixed hash, because buildHash() returns any text stored
    // there, even empty, instead of computing one.
    if (!fixedHash.isEmpty()) bundle.info.insert("CFBuildHash", fixedHash);
    // applicationFilePath() needs an application object. Without one the path stays empty and
    // buildHash() hashes the version and build number alone.
    if (QCoreApplication::instance()) bundle.executablePath = QCoreApplication::applicationFilePath();
    return bundle;
}

void overrideBundleInfoForTesting(const BundleInfo* info) {
    if (info)
        g_override = *info;
    else
        g_override.reset();
}

QString version() { return textOr(currentBundleInfo().info, "CFBundleShortVersionString", "1.0.0"); }

QString buildNumber() { return textOr(currentBundleInfo().info, "CFBundleVersion", "1"); }

std::int64_t stableHash(const QString& text) {
    // FNV-1a over UTF-8: the same text gives the same value in every launch.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : text.toUtf8()) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the high
        // bits of h as well. The multiplication wraps modulo 2^64, as the hash needs.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // Hashes from 2^63 up come out negative: empty text gives -3750763034362895579.
    return static_cast<std::int64_t>(h);
}

// Takes the first source that works: the fixed hash, then version, build number and the
// executable's modification time, then version and build number only.
QString buildHash(const BundleInfo& bundle) {
    const QVariant fixed = bundle.info.value("CFBuildHash");
    if (fixed.metaType().id() == QMetaType::QString) return fixed.toString();
    const QString ver = textOr(bundle.info, "CFBundleShortVersionString", "1.0.0");
    const QString build = textOr(bundle.info, "CFBundleVersion", "1");
    const QFileInfo exe(bundle.executablePath);
    if (!bundle.executablePath.isEmpty() && exe.exists()) {
        const QDateTime modified = exe.lastModified().toUTC();
        if (modified.isValid()) {
            // Whole seconds only: 1700000000500 ms gives 1700000000, so with the fallback version
            // and build the hashed text is "1.0.0-1-1700000000". Rewriting the executable at
            // another second changes the hash even when the version stays the same.
            const qint64 seconds = modified.toMSecsSinceEpoch() / 1000;
            return signedHex(stableHash(ver + "-" + build + "-" + QString::number(seconds)));
        }
    }
    // This last resort is printed in decimal, unlike the signed hex above.
    return QString::number(stableHash(ver + "-" + build));
}

QString buildHash() { return buildHash(currentBundleInfo()); }

QString systemVersionFromRelease(const QString& release) {
    // "6.1.0-18-amd64" -> 6.1.0; missing parts are 0.
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    // The pattern is anchored at the start only, so a suffix is ignored, while a release that does
    // not begin with a digit gives "0.0.0".
    const auto m = re.match(release);
    if (!m.hasMatch()) return QStringLiteral("0.0.0");
    // A missing part, or one too large for a number, reads as 0.
    auto part = [&](int i) {
        return QString::number(CheckedNumber::fromText<std::uint64_t>(m.capturedView(i)).value_or(0));
    };
    return part(1) + "." + part(2) + "." + part(3);
}

QString systemVersion() {
    utsname name{};
    if (uname(&name) != 0) return QStringLiteral("0.0.0");
    return systemVersionFromRelease(QString::fromLocal8Bit(name.release));
}

// The version built against: asking the library would open it, and its TLS set-up,
// on the main thread at start (it is opened on first use, on the HTTP worker).
QString networkLibraryVersion() { return QStringLiteral(LIBCURL_VERSION); }

QString userAgent() {
    return QStringLiteral("Wispertail/") + version() + QStringLiteral(" (Linux ") + systemVersion() +
           QStringLiteral("; libcurl/") + networkLibraryVersion() + QStringLiteral(")");
}

void printAppInfo() {
    Log::line(QStringLiteral("📱 App Info:"));
    Log::line(QStringLiteral("   Name: Wispertail"));
    Log::line(QStringLiteral("   Version: ") + version() + " (" + buildNumber() + ")");
    Log::line(QStringLiteral("   Build Hash: ") + buildHash());
    Log::line(QStringLiteral("   Bundle ID: com.wispertail.app"));
    Log::line(QStringLiteral("   System: Linux ") + systemVersion());
    Log::line(QStringLiteral("   User-Agent: ") + userAgent());
    Log::line(QString());
    AppConfiguration::printConfiguration();
}
}  // namespace AppInfo
