#pragma once
#include <QString>
#include <QVariantMap>
#include <cstdint>

// Who the running program is. Nothing is cached: each read computes afresh.
namespace AppInfo {
// Build information keyed like a bundle's information dictionary
// ("CFBundleShortVersionString", "CFBundleVersion", "CFBuildHash"); a value that
// is not text is ignored. The executable path is the build hash's fallback source.
struct BundleInfo {
    QVariantMap info;
    QString executablePath;
};
BundleInfo currentBundleInfo();
// Tests replace what the build reports; nullptr restores it.
void overrideBundleInfoForTesting(const BundleInfo* info);

QString version();
QString buildNumber();
QString buildHash();
QString systemVersion();
// The HTTP library's version (the networking framework's on the original platform).
QString networkLibraryVersion();
QString userAgent();
void printAppInfo();

// Pieces exposed for tests.
QString buildHash(const BundleInfo& bundle);
QString systemVersionFromRelease(const QString& release);
std::int64_t stableHash(const QString& text);
}  // namespace AppInfo
