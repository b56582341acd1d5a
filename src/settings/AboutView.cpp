/*
 * Shows the program's identity, version state and published changelog, fed by two services that
 * may each be absent. The constructor builds the lasting frame of header, body slot and error line
 * once; service signals then either refill the header's labels or replace the whole body.
 * Replacing the body ends with a header refresh, so the two stay in step. Showing the pane starts
 * a fetch, whose completion opens the first changelog card. Which cards are open is kept outside
 * the widgets, as a set of version strings, so it survives a rebuild.
 */
#include "settings/AboutView.h"

#include "account/AboutService.h"
#include "account/VersionService.h"
#include "app/AppInfo.h"
#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "transcription/ServiceEndpoints.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The format is fixed to plain text because a QLabel guesses by default: a service string holding
// HTML tags would be rendered as markup instead of shown as written.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, color);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    AppColors::setTextColor(line, AppColors::separator());
    return line;
}

// A changelog card: the control background at half strength under rounded corners.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.5f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, fill);
    }
};

QPushButton* flatButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    AppColors::setTextColor(button, color);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 1px 0; background: transparent; text-align: left; }"));
    return button;
}

// The three functions look their values up at each call, so a text localized during a later
// rebuild follows the service's state at that time. The pointers are taken once, when the pane is
// made.
AboutView::Dependencies sharedDependencies() {
    AboutView::Dependencies d;
    d.about = &AboutService::shared();
    d.versions = &VersionService::shared();
    d.workspace = Platform::shared().workspace;
    d.version = [] { return AppInfo::version(); };
    d.buildNumber = [] { return AppInfo::buildNumber(); };
    d.localize = [](const QString& key) { return LocalizationService::shared().localizedString(key); };
    return d;
}
}  // namespace

AboutView::AboutView() : AboutView(sharedDependencies()) {}

// Creates the lasting widgets before connecting signals and calls rebuildBody last, since that
// ends in refreshHeader, which writes to the logo, labels, check button and error line without
// null checks. Widgets are owned through their Qt parents.
AboutView::AboutView(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("AboutView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    // Header.
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(20);
    logo_ = new QLabel(header);
    logo_->setObjectName(QStringLiteral("aboutLogo"));
    logo_->setFixedSize(80, 80);
    headerLayout->addWidget(logo_, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(header);
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(4);
    loading_ = plain(localized(QStringLiteral("Loading...")), Typography::font(11), AppColors::secondaryText(), texts);
    loading_->setObjectName(QStringLiteral("aboutLoading"));
    textsLayout->addWidget(loading_);
    textColumn_ = new QWidget(texts);
    auto* columnLayout = new QVBoxLayout(textColumn_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    title_ = plain(QString(), Typography::font(22, Typography::FontWeight::bold), AppColors::primaryText(), textColumn_);
    title_->setObjectName(QStringLiteral("aboutTitle"));
    columnLayout->addWidget(title_);
    auto* versionRow = new QHBoxLayout();
    versionRow->setSpacing(8);
    version_ = plain(QString(), Typography::Style::settingsValue(), AppColors::secondaryText(), textColumn_);
    version_->setObjectName(QStringLiteral("aboutVersion"));
    versionRow->addWidget(version_);
    indicator_ = new QLabel(textColumn_);
    indicator_->setObjectName(QStringLiteral("updateIndicator"));
    indicator_->setFixedSize(12, 12);
    versionRow->addWidget(indicator_);
    versionRow->addStretch(1);
    columnLayout->addLayout(versionRow);
    auto* updateRow = new QHBoxLayout();
    updateRow->setSpacing(12);
    status_ = plain(QString(), Typography::font(11), AppColors::secondaryText(), textColumn_);
    status_->setObjectName(QStringLiteral("versionStatus"));
    updateRow->addWidget(status_);
    check_ = flatButton(localized(QStringLiteral("Check for Updates")), Typography::font(11), AppColors::blueText(), textColumn_);
    check_->setObjectName(QStringLiteral("checkForUpdates"));
    connect(check_, &QAbstractButton::clicked, this, [this] {
        if (!d_.versions) return;
        d_.versions->setUpdateNotificationShown(false);
        d_.versions->checkForUpdates();
    });
    updateRow->addWidget(check_);
    updateRow->addStretch(1);
    columnLayout->addLayout(updateRow);
    description_ = plain(QString(), Typography::font(11), AppColors::secondaryText(), textColumn_);
    description_->setObjectName(QStringLiteral("aboutDescription"));
    description_->setWordWrap(true);
    columnLayout->addWidget(description_);
    textsLayout->addWidget(textColumn_);
    headerLayout->addWidget(texts, 1);
    stack->addWidget(header);
    stack->addWidget(divider(this));

    // A holder of its own keeps the body's place between the divider and the error line. Each new
    // body goes into this inner layout; added to the outer stack, it would land below the stretch.
    auto* bodyHolder = new QWidget(this);
    bodyHolder_ = new QVBoxLayout(bodyHolder);
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(bodyHolder);

    errorLine_ = new QWidget(this);
    errorLine_->setObjectName(QStringLiteral("aboutError"));
    auto* errorLayout = new QHBoxLayout(errorLine_);
    errorLayout->setContentsMargins(0, 8, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorSymbol = new QLabel(errorLine_);
    errorSymbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"), 11, AppColors::orange()).pixmap(11, 11));
    errorLayout->addWidget(errorSymbol);
    errorText_ = plain(QString(), Typography::font(11), AppColors::orangeText(), errorLine_);
    errorText_->setObjectName(QStringLiteral("aboutErrorText"));
    errorText_->setWordWrap(true);
    errorLayout->addWidget(errorText_, 1);
    stack->addWidget(errorLine_);
    stack->addStretch(1);

    // New about information replaces the body; loading and error changes need only the header
    // refresh, which leaves the cards and links in place. A missing service is skipped, and the
    // pane then shows its fallbacks.
    if (d_.about) {
        connect(d_.about, &AboutService::aboutInfoChanged, this, &AboutView::rebuildBody);
        connect(d_.about, &AboutService::isLoadingChanged, this, &AboutView::refreshHeader);
        connect(d_.about, &AboutService::errorChanged, this, &AboutView::refreshHeader);
    }
    if (d_.versions) {
        connect(d_.versions, &VersionService::versionResponseChanged, this, &AboutView::refreshHeader);
        connect(d_.versions, &VersionService::isCheckingForUpdatesChanged, this, &AboutView::refreshHeader);
        connect(d_.versions, &VersionService::lastCheckDateChanged, this, &AboutView::refreshHeader);
    }
    rebuildBody();
}

QString AboutView::localized(const QString& text) const { return d_.localize ? d_.localize(text) : text; }

// Gives no URL for a missing or empty text or for anything that is not a web page, and callers
// then leave the button out. Strict parsing rejects a malformed address, such as one with a bare
// percent sign, where tolerant parsing would repair it.
std::optional<QUrl> AboutView::webPage(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!ServiceEndpoints::isWebPage(url)) return std::nullopt;
    return url;
}

void AboutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they do not fetch again.
    if (event->spontaneous() || !d_.about) return;
    // The completion may run after the pane is gone. QPointer turns null when the widget is
    // destroyed, so the callback stops before it touches a member.
    QPointer<AboutView> self(this);
    d_.about->fetchAboutInfo([self] {
        if (!self) return;
        const std::optional<AboutInfo>& info = self->d_.about->aboutInfo();
        if (info && !info->changelog.isEmpty()) {
            // Inserting closes nothing: cards the user opened stay open, and a first entry that is
            // already open stays so. The rebuild is needed because a change to expanded_ sends no
            // signal of its own.
            self->expanded_.insert(info->changelog.first().version);
            self->rebuildBody();
        }
    });
}

// While the constructor runs, body_ is still null, so a palette change in that span does not start
// a rebuild on labels that do not exist yet. Afterwards the rebuild redraws the header's symbols
// too, through refreshHeader.
void AboutView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Symbols are drawn in text colours: drawn again under a new palette.
    if (event->type() == QEvent::PaletteChange && body_) rebuildBody();
}

// Passes no completion, so unlike showEvent it does not reopen a first card that the user has
// closed. The outcome reaches the pane through the service's signals.
void AboutView::refreshAboutInfo() {
    if (d_.about) d_.about->fetchAboutInfo();
}

void AboutView::toggleVersion(const QString& version) {
    // QSet::remove reports whether the value was there, which makes this a toggle: for a closed
    // "2.1" it returns false and the version is inserted; on the next call it returns true and the
    // card stays closed.
    if (!expanded_.remove(version)) expanded_.insert(version);
    rebuildBody();
}

// Rewrites the whole header from the services' present state, whichever signal fired, so it can be
// called at any time once the widgets exist. Missing services or functions have fallbacks: without
// the version functions the line reads "Version 1.0.0 (1)", its first word localized.
void AboutView::refreshHeader() {
    const QIcon program = SymbolIcons::programIcon();
    logo_->setPixmap(program.isNull()
                         ? SymbolIcons::icon(QStringLiteral("mic.circle.fill"), 80, AppColors::blue()).pixmap(80, 80)
                         : program.pixmap(80, 80));
    const bool loading = d_.about && d_.about->isLoading();
    loading_->setVisible(loading);
    textColumn_->setVisible(!loading);
    const std::optional<AboutInfo> info = d_.about ? d_.about->aboutInfo() : std::nullopt;
    title_->setText(info ? info->title : QStringLiteral("Wispertail"));
    description_->setText(info ? info->description : localized(QStringLiteral("Accurate voice transcription for Linux")));
    const QString version = d_.version ? d_.version() : QStringLiteral("1.0.0");
    const QString build = d_.buildNumber ? d_.buildNumber() : QStringLiteral("1");
    version_->setText(localized(QStringLiteral("Version ")) + version + QStringLiteral(" (") + build + QStringLiteral(")"));
    // Only what a check of this run found; before one, the button alone.
    const QString status = d_.versions ? d_.versions->statusText() : QString();
    status_->setText(status.isEmpty() ? QString() : localized(status));
    status_->setVisible(!status.isEmpty());
    const std::optional<VersionError> failure = d_.versions ? d_.versions->lastError() : std::nullopt;
    // The detail is held back during a check, so an error still held from earlier is not taken for
    // the running check's result.
    status_->setToolTip(failure && !(d_.versions && d_.versions->isCheckingForUpdates()) ? failure->description
                                                                                       : QString());
    check_->setEnabled(!(d_.versions && d_.versions->isCheckingForUpdates()));

    QString symbol;
    QColor color;
    // The order decides which state wins: a running check over a failure, and a failure over a
    // reply still held. Within a reply, required is tested before available, so if both are true
    // the symbol is the red triangle and not the orange arrow. If no branch applies, the symbol
    // stays empty and the indicator is hidden.
    if (d_.versions && d_.versions->isCheckingForUpdates()) {
        symbol = QStringLiteral("arrow.clockwise");
        color = AppColors::secondaryText();
    } else if (failure) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        color = AppColors::orange();
    } else if (d_.versions && d_.versions->versionResponse()) {
        const VersionResponse& reply = *d_.versions->versionResponse();
        if (reply.isUpdateRequired) {
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            color = AppColors::red();
        } else if (reply.isUpdateAvailable) {
            symbol = QStringLiteral("arrow.up.circle.fill");
            color = AppColors::orange();
        } else {
            symbol = QStringLiteral("checkmark.circle.fill");
            color = AppColors::green();
        }
    }
    indicator_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) indicator_->setPixmap(SymbolIcons::icon(symbol, 12, color).pixmap(12, 12));
    // The indicator is only a picture, so it borrows the status line's localized text for the
    // pointer and for screen readers.
    indicator_->setToolTip(status_->text());
    indicator_->setAccessibleName(status_->text());

    const std::optional<QString> error = d_.about ? d_.about->error() : std::nullopt;
    errorLine_->setVisible(error.has_value());
    errorText_->setText(error.value_or(QString()));
    if (refresh_) refresh_->setEnabled(!loading);
}

QAbstractButton* AboutView::linkButton(const QString& symbol, const QString& label, const QUrl& url, QWidget* parent) {
    QPushButton* button = flatButton(localized(label), Typography::Style::settingsValue(), AppColors::blueText(), parent);
    // The name uses the untranslated label, so linkButtons can find the button by its prefix
    // whatever language the text is shown in.
    button->setObjectName(QStringLiteral("link:") + label);
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcons::icon(symbol, 12, AppColors::blueText()));
        button->setIconSize(QSize(12, 12));
    }
    button->setToolTip(url.toString());
    // The address is copied into the handler because the caller's URL is gone by the time of a
    // click. Without a workspace the click does nothing.
    connect(button, &QPushButton::clicked, this, [this, url] {
        if (d_.workspace) d_.workspace->openURL(url);
    });
    return button;
}

// Searches the current body only, so the buttons of a replaced body that still waits for deletion
// are not returned.
QList<QAbstractButton*> AboutView::linkButtons() const {
    QList<QAbstractButton*> out;
    if (!body_) return out;
    for (QAbstractButton* b : body_->findChildren<QAbstractButton*>())
        if (b->objectName().startsWith(QStringLiteral("link:"))) out << b;
    return out;
}

QAbstractButton* AboutView::cardButton(const QString& version) const {
    return body_ ? body_->findChild<QAbstractButton*>(QStringLiteral("card:") + version) : nullptr;
}

void AboutView::rebuildBody() {
    if (body_) {
        // A rebuild can start from a click on a button inside this very body, so deleting it at
        // once would destroy the sender while its signal is still running. Deletion waits for the
        // event loop, and hiding keeps the old and new bodies from showing together until then.
        body_->hide();
        body_->deleteLater();
    }
    // The old button goes away with its body. Clearing the pointer keeps refreshHeader from using
    // it when the new body has no changelog and so makes no button.
    refresh_ = nullptr;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const std::optional<AboutInfo> info = d_.about ? d_.about->aboutInfo() : std::nullopt;
    if (info) {
        auto* resources = new QWidget(body_);
        auto* resourcesLayout = new QVBoxLayout(resources);
        resourcesLayout->setContentsMargins(0, 0, 0, 0);
        resourcesLayout->setSpacing(8);
        resourcesLayout->addWidget(plain(localized(QStringLiteral("Resources")), Typography::font(13, QFont::DemiBold),
                                         AppColors::secondaryText(), resources));
        // The order here is the order on screen. An entry that webPage turns down is skipped: with
        // only the documentation link valid, the section is its heading and one button.
        const struct {
            std::optional<QString> text;
            const char* symbol;
            const char* label;
        } links[] = {{info->links.website, "globe", "Website"},
                     {info->links.documentation, "doc.text", "Documentation"},
                     {info->links.github, "link", "GitHub"}};
        for (const auto& link : links)
            if (const std::optional<QUrl> url = webPage(link.text))
                resourcesLayout->addWidget(linkButton(QString::fromLatin1(link.symbol), QString::fromLatin1(link.label), *url, resources),
                                           0, Qt::AlignLeft);
        column->addWidget(resources);

        if (!info->changelog.isEmpty()) {
            column->addWidget(divider(body_));
            auto* changelog = new QWidget(body_);
            auto* changelogLayout = new QVBoxLayout(changelog);
            changelogLayout->setContentsMargins(0, 0, 0, 0);
            changelogLayout->setSpacing(12);
            auto* headerRow = new QHBoxLayout();
            headerRow->addWidget(plain(localized(QStringLiteral("Changelog")), Typography::font(13, QFont::DemiBold),
                                       AppColors::secondaryText(), changelog));
            headerRow->addStretch(1);
            auto* refresh = new QToolButton(changelog);
            refresh->setObjectName(QStringLiteral("changelogRefresh"));
            refresh->setAutoRaise(true);
            refresh->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), 12, AppColors::secondaryText()));
            refresh->setIconSize(QSize(12, 12));
            refresh->setToolTip(localized(QStringLiteral("Refresh")));
            refresh->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
            connect(refresh, &QToolButton::clicked, this, &AboutView::refreshAboutInfo);
            refresh_ = refresh;
            headerRow->addWidget(refresh);
            changelogLayout->addLayout(headerRow);
            for (const ChangelogEntry& entry : info->changelog) {
                auto* card = new Card(changelog);
                auto* cardLayout = new QVBoxLayout(card);
                cardLayout->setContentsMargins(12, 4, 12, 4);
                cardLayout->setSpacing(8);
                // The state is looked up by version text, so it is found again after a fetch that
                // moved the entries. Two entries with the same version would open and close
                // together.
                const bool open = expanded_.contains(entry.version);
                QPushButton* toggle = flatButton(localized(QStringLiteral("Version ")) + entry.version,
                                                 Typography::font(13, QFont::DemiBold), AppColors::primaryText(), card);
                toggle->setObjectName(QStringLiteral("card:") + entry.version);
                toggle->setIcon(SymbolIcons::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10,
                                                  AppColors::secondaryText()));
                toggle->setIconSize(QSize(10, 10));
                toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                // The version is captured by value, because the entry belongs to this function's
                // local copy of the information and is gone once it returns.
                connect(toggle, &QPushButton::clicked, this, [this, version = entry.version] { toggleVersion(version); });
                cardLayout->addWidget(toggle);
                // Log rows are built only for open cards, so opening one takes a rebuild and not
                // just a change of visibility.
                if (open) {
                    auto* logs = new QWidget(card);
                    auto* logsLayout = new QVBoxLayout(logs);
                    logsLayout->setContentsMargins(20, 0, 0, 4);
                    logsLayout->setSpacing(4);
                    for (const QString& line : entry.logs) {
                        auto* row = new QHBoxLayout();
                        row->setSpacing(8);
                        row->addWidget(plain(QStringLiteral("•"), Typography::font(12), AppColors::secondaryText(), logs), 0,
                                       Qt::AlignTop);
                        QLabel* text = plain(line, Typography::font(12), AppColors::primaryText(), logs);
                        text->setWordWrap(true);
                        row->addWidget(text, 1);
                        logsLayout->addLayout(row);
                    }
                    cardLayout->addWidget(logs);
                }
                changelogLayout->addWidget(card);
            }
            column->addWidget(changelog);
        }
    } else {
        // With no information from the service, its built-in links stand in, without symbols and
        // put through the same webPage test.
        auto* links = new QWidget(body_);
        auto* linksLayout = new QVBoxLayout(links);
        linksLayout->setContentsMargins(0, 0, 0, 0);
        linksLayout->setSpacing(8);
        const AboutInfo builtIn = d_.about ? d_.about->builtInContent() : AboutInfo{};
        if (const std::optional<QUrl> url = webPage(builtIn.links.website))
            linksLayout->addWidget(linkButton(QString(), QStringLiteral("Website"), *url, links), 0, Qt::AlignLeft);
        if (const std::optional<QUrl> url = webPage(builtIn.links.documentation))
            linksLayout->addWidget(linkButton(QString(), QStringLiteral("Documentation"), *url, links), 0, Qt::AlignLeft);
        column->addWidget(links);
    }
    bodyHolder_->addWidget(body_);
    body_->show();
    // Comes last because the new refresh button needs its enabled state, and because
    // aboutInfoChanged is connected to this method alone: without the call, the title and
    // description would keep their old texts.
    refreshHeader();
}
