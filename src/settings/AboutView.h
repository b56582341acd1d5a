#pragma once
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class AboutService;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class VersionService;
class Workspace;

// The About pane: the program's icon, name and description, its version and build with
// the last version check and a button that checks again, links to the product's pages,
// and the changelog the service publishes, one card per version, the first one open.
// Texts from the service are shown as plain text; a link opens only when it is an http
// or https page. Main thread only.
class AboutView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        AboutService* about = nullptr;
        VersionService* versions = nullptr;
        Workspace* workspace = nullptr;
        std::function<QString()> version;
        std::function<QString()> buildNumber;
        std::function<QString(const QString&)> localize;
    };
    AboutView();
    explicit AboutView(Dependencies dependencies, QWidget* parent = nullptr);

    // The address a link text stands for, when it is one the browser may be handed.
    static std::optional<QUrl> webPage(const std::optional<QString>& text);

    void refreshAboutInfo();
    void toggleVersion(const QString& version);
    const QSet<QString>& expandedVersions() const { return expanded_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* errorLabel() const { return errorText_; }
    QWidget* errorLine() const { return errorLine_; }
    QAbstractButton* checkButton() const { return check_; }
    QAbstractButton* refreshButton() const { return refresh_; }
    // The link buttons shown now, by their label.
    QList<QAbstractButton*> linkButtons() const;
    QAbstractButton* cardButton(const QString& version) const;
    QLabel* indicator() const { return indicator_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString localized(const QString& text) const;
    void rebuildBody();
    void refreshHeader();
    QAbstractButton* linkButton(const QString& symbol, const QString& label, const QUrl& url, QWidget* parent);

    Dependencies d_;
    QSet<QString> expanded_;
    QLabel* logo_ = nullptr;
    QWidget* textColumn_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* indicator_ = nullptr;
    QLabel* status_ = nullptr;
    QAbstractButton* check_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyHolder_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorText_ = nullptr;
    QAbstractButton* refresh_ = nullptr;
};
