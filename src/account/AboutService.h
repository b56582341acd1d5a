#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;

struct AboutLinks {
    std::optional<QString> website;
    std::optional<QString> documentation;
    std::optional<QString> github;
    friend bool operator==(const AboutLinks&, const AboutLinks&) = default;
};

struct ChangelogEntry {
    QString version;
    QStringList logs;
    friend bool operator==(const ChangelogEntry&, const ChangelogEntry&) = default;
};

struct AboutInfo {
    QString title;
    QString version;
    QString description;
    AboutLinks links;
    QList<ChangelogEntry> changelog;
    friend bool operator==(const AboutInfo&, const AboutInfo&) = default;

    // None when a required member is missing or of the wrong type.
    static std::optional<AboutInfo> decode(const QByteArray& json);
};

// The About pane's content from the service, with built-in content in its place
// when the fetch fails. Main thread only.
class AboutService : public QObject {
    Q_OBJECT
public:
    // Settings holding the built-in links.
    static inline const QString kWebsiteKey = QStringLiteral("about_website_url");
    static inline const QString kDocumentationKey = QStringLiteral("about_documentation_url");
    static inline const QString kDefaultWebsite = QStringLiteral("https://wispertail.com");
    static inline const QString kDefaultDocumentation = QStringLiteral("https://wispertail.com/docs");
    static constexpr int kTimeoutMs = 10'000;

    AboutService(Defaults& defaults, HttpSession& session, QObject* parent = nullptr);
    static AboutService& shared();

    // `done` runs once aboutInfo is set (from the service or the built-in content).
    void fetchAboutInfo(std::function<void()> done = {});

    const std::optional<AboutInfo>& aboutInfo() const { return aboutInfo_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& error() const { return error_; }

    AboutInfo builtInContent() const;

signals:
    void aboutInfoChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    void setLoading(bool loading);
    void setError(std::optional<QString> error);

    Defaults& defaults_;
    HttpSession& session_;
    std::optional<AboutInfo> aboutInfo_;
    bool isLoading_ = false;
    std::optional<QString> error_;
};
