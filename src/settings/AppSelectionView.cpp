/*
 * Builds a searchable list of applications and reports the one the user clicks. The constructor
 * lays out the widgets, takes the running applications at once and starts a worker for the
 * installed ones. rebuild turns both lists and the search text into flat rows whose item data
 * carries kind, id, raw name and icon. RowDelegate paints from that data, and clickItem reads it
 * back to call onSelect_ and accept the dialog. A desktop entry file takes a separate path through
 * chooseEntry and the chooser callback, ending in the same two calls.
 */
#include "settings/AppSelectionView.h"

#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "settings/ProcessingPaneParts.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using PaneParts::text;

namespace {
// Item data written by rebuild. kNameRole keeps the raw name, because the display text of an
// unnamed application is a placeholder.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kNameRole = Qt::UserRole + 3;
constexpr int kIconRole = Qt::UserRole + 4;

// An absolute path loads a file; other names go to the icon theme. An empty name gives a null
// icon, which paint replaces with a symbol.
QIcon iconFor(const QString& name) {
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1Char('/'))) return QIcon(name);
    return QIcon::fromTheme(name);
}

// A row: the icon (the "app" symbol without one), the name, the id at the trailing end.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto kind = AppSelectionView::Kind(index.data(kKindRole).toInt());
        return {option.rect.width(), kind == AppSelectionView::Kind::header ? 26 : 32};
    }
    // Draws the whole row without the base class, so anything new to show must be drawn here. Both
    // ways out must restore the painter, which the view shares between rows.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto kind = AppSelectionView::Kind(index.data(kKindRole).toInt());
        const QRect r = option.rect.adjusted(10, 0, -10, 0);
        p->save();
        if (kind == AppSelectionView::Kind::header) {
            p->setFont(Typography::font(11, Typography::FontWeight::semibold));
            p->setPen(AppColors::secondaryText());
            p->drawText(r, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = AppColors::secondaryText();
            hover.setAlphaF(0.12);
            p->fillRect(option.rect, hover);
        }
        // Centres 24 pixels in a 32 pixel row: with its top at 0 the centre is 15, so the icon
        // starts at 3.
        const QRect iconRect(r.left(), r.center().y() - 12, 24, 24);
        const QIcon icon = iconFor(index.data(kIconRole).toString());
        const QString symbol = kind == AppSelectionView::Kind::chooseEntry ? QStringLiteral("folder") : QStringLiteral("app");
        if (!icon.isNull() && kind != AppSelectionView::Kind::chooseEntry)
            icon.paint(p, iconRect);
        else
            p->drawImage(iconRect, SymbolIcons::image(symbol, 24, AppColors::secondaryText(), p->device()->devicePixelRatioF()));
        const QString id = index.data(kIdRole).toString();
        p->setFont(Typography::font(11));
        // Measured with the 11 pixel font set just above, so that order matters. The cap of half
        // the row leaves room for the name: at 380 usable pixels a long id gets 190 and the name
        // 380 - 32 - 190 - 8 = 150.
        const int idWidth = id.isEmpty() ? 0 : std::min(p->fontMetrics().horizontalAdvance(id), r.width() / 2);
        p->setPen(AppColors::secondaryText());
        if (!id.isEmpty())
            p->drawText(QRect(r.right() - idWidth, r.top(), idWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(id, Qt::ElideMiddle, idWidth));
        p->setFont(Typography::font(13));
        p->setPen(AppColors::primaryText());
        const QRect nameRect(iconRect.right() + 8, r.top(), r.width() - 32 - idWidth - 8, r.height());
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        p->restore();
    }
};
}  // namespace

void AppSelectionView::sortByName(QList<ListedApplication>& apps) {
    // Compares code points, so case counts: "Zed" comes before "abc" because Z is 90 and a is 97.
    // Composition makes an accented letter equal to its base letter plus combining mark.
    std::stable_sort(apps.begin(), apps.end(), [](const ListedApplication& a, const ListedApplication& b) {
        const QList<uint> x = a.localizedName.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> y = b.localizedName.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
}

AppSelectionView::AppSelectionView(Workspace* workspace, OnSelect onSelect, QWidget* parent, EntryChooser chooser)
    : QDialog(parent), workspace_(workspace), onSelect_(std::move(onSelect)), chooser_(std::move(chooser)) {
    setObjectName(QStringLiteral("AppSelectionView"));
    SheetWindow::apply(this, text("Select Application"));
    setFixedSize(kWidth, kHeight);
    // A caller's chooser replaces the file dialog. The default one returns at once and calls done
    // later; on cancel fileSelected is not emitted, so done is not called at all.
    if (!chooser_) {
        chooser_ = [](QWidget* owner, std::function<void(const QString&)> done) {
            auto* dialog = new QFileDialog(owner, text("Choose Desktop Entry..."));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setNameFilter(text("Desktop entries (*.desktop)"));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setLabelText(QFileDialog::Accept, text("Select"));
            QObject::connect(dialog, &QFileDialog::fileSelected, owner, [done](const QString& path) { done(path); });
            dialog->open();
        };
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PaneParts::Card(this, 16, 12, 0);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->addWidget(PaneParts::label(text("Select Application"), 14, Typography::FontWeight::semibold,
                                          AppColors::primaryText(), header));
    headerRow->addStretch(1);
    cancel_ = new QPushButton(text("Cancel"), header);
    cancel_->setFont(Typography::font(13));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(cancel_);
    column->addWidget(header);
    auto* searchCard = new PaneParts::Card(this, 8, 8, 8);
    auto* searchRow = new QHBoxLayout(searchCard);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(new PaneParts::SymbolMark(QStringLiteral("magnifyingglass"), 14, AppColors::secondaryText(), searchCard));
    search_ = new QLineEdit(searchCard);
    search_->setFrame(false);
    search_->setFont(Typography::font(13));
    search_->setPlaceholderText(text("Search running apps"));
    searchRow->addWidget(search_, 1);
    auto* searchHolder = new QVBoxLayout();
    searchHolder->setContentsMargins(16, 10, 16, 8);
    searchHolder->addWidget(searchCard);
    column->addLayout(searchHolder);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    AppColors::setTextColor(divider, AppColors::separator());
    column->addWidget(divider);
    list_ = new QListWidget(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking or tabbing cannot move the keyboard focus into the list, so typing stays with the
    // search field.
    list_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this, &AppSelectionView::clickItem);
    connect(search_, &QLineEdit::textChanged, this, &AppSelectionView::rebuild);
    // Return in the field chooses nothing.
    connect(search_, &QLineEdit::returnPressed, this, [] {});

    // Without a workspace both lists stay empty, installedLoaded_ stays false and
    // installedApplicationsLoaded is not emitted.
    if (workspace_) {
        running_ = workspace_->runningApplications();
        sortByName(running_);
        // The entries are files: read off the main thread, shown when they arrive.
        auto* watcher = new QFutureWatcher<QList<ListedApplication>>(this);
        // Connected before setFuture, so a read that ends quickly is still noticed. The handler
        // runs on this dialog's thread, and the connection goes away with the dialog.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            installed_ = watcher->result();
            sortByName(installed_);
            installedLoaded_ = true;
            // Deferred, because this runs inside the watcher's own signal.
            watcher->deleteLater();
            rebuild();
            emit installedApplicationsLoaded();
        });
        // The worker captures this plain pointer and not the dialog, which may be closed and
        // destroyed while the read goes on.
        Workspace* source = workspace_;
        watcher->setFuture(QtConcurrent::run([source] { return source->installedApplications(); }));
    }
    // First fill: the installed section has only its header until the worker's result triggers
    // another rebuild.
    rebuild();
}

// Starts over each time the search text or the installed list changes. clear deletes the items, so
// no QListWidgetItem pointer may be kept across a call. New items append themselves through their
// list_ argument, which makes creation order the row order.
void AppSelectionView::rebuild() {
    list_->clear();
    const QString search = search_->text();
    auto addHeader = [this](const QString& title) {
        auto* item = new QListWidgetItem(title, list_);
        item->setData(kKindRole, int(Kind::header));
        item->setFlags(Qt::NoItemFlags);
    };
    auto addApps = [&](const QList<ListedApplication>& apps, Kind kind) {
        for (const ListedApplication& app : apps) {
            // Matches part of the raw name in any case, so "fire" finds "Firefox". Ids are not
            // searched, and an unnamed application drops out as soon as there is search text.
            if (!search.isEmpty() && !app.localizedName.contains(search, Qt::CaseInsensitive)) continue;
            auto* item = new QListWidgetItem(app.localizedName.isEmpty() ? text("Unknown") : app.localizedName, list_);
            item->setData(kKindRole, int(kind));
            item->setData(kIdRole, app.bundleIdentifier);
            item->setData(kNameRole, app.localizedName);
            item->setData(kIconRole, app.iconName);
        }
    };
    addHeader(text("Running Applications"));
    addApps(running_, Kind::running);
    addHeader(text("Installed Applications"));
    addApps(installed_, Kind::installed);
    // An empty title serves as a gap above the file entry, which stays in the list whatever the
    // search text.
    addHeader(QString());
    auto* entry = new QListWidgetItem(text("Choose Desktop Entry..."), list_);
    entry->setData(kKindRole, int(Kind::chooseEntry));
}

QStringList AppSelectionView::shownRows(Kind kind) const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (Kind(list_->item(i)->data(kKindRole).toInt()) == kind) out << list_->item(i)->text();
    return out;
}

// Compares the displayed text, so "Unknown" finds an unnamed application. True means a row was
// found, not that a choice was made: clickItem may still ignore it.
bool AppSelectionView::clickRow(Kind kind, const QString& name) {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (Kind(item->data(kKindRole).toInt()) == kind && item->text() == name) {
            clickItem(item);
            return true;
        }
    }
    return false;
}

void AppSelectionView::clickItem(QListWidgetItem* item) {
    const Kind kind = Kind(item->data(kKindRole).toInt());
    if (kind == Kind::chooseEntry) return chooseEntry();
    // Headers carry no item flags, but clickItem is public and can be handed one directly.
    if (kind == Kind::header) return;
    const QString name = item->data(kNameRole).toString();
    const QString id = item->data(kIdRole).toString();
    if (name.isEmpty() || id.isEmpty()) return;  // nothing to bind a rule to
    // The callback runs before accept, so the dialog is still open while the caller handles the
    // choice.
    if (onSelect_) onSelect_(name, id);
    accept();
}

void AppSelectionView::chooseEntry() {
    // The chooser may answer long after this call, when the dialog is already gone; the guarded
    // pointer then reads null and the answer is dropped.
    QPointer<AppSelectionView> self(this);
    chooser_(this, [self](const QString& path) {
        if (!self || path.isEmpty() || !self->workspace_) return;
        const std::optional<ListedApplication> app = self->workspace_->applicationOfEntry(path);
        // A file that gives no application or no id leaves the sheet open for another try.
        if (!app || app->bundleIdentifier.isEmpty()) return;
        if (self->onSelect_) self->onSelect_(app->localizedName, app->bundleIdentifier);
        self->accept();
    });
}
