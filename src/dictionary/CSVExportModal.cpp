/*
 * Builds a sheet that counts the dictionary rules and writes them to a file the user picks.
 * performExport asks for the path; exportTo shows the working state, defers the write by a turn of
 * the event loop and stores its outcome in progress_ and result_. refresh alone turns those fields
 * and the manager's rules into what the sheet shows, so it must follow each change to them. A
 * successful write closes the sheet after a short delay.
 */
#include "dictionary/CSVExportModal.h"

#include "app/LocalizationService.h"
#include "dictionary/DictionaryExport.h"
#include "dictionary/DictionaryFileChooser.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionaryWidgets.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace DictionaryWidgets;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }
}

// The manager is held by reference and must outlive the sheet; without a clock the platform's is
// used.
CSVExportModal::CSVExportModal(DictionaryManager& manager, QWidget* parent, Clock* clock)
    : QDialog(parent), manager_(manager), clock_(clock ? clock : Platform::shared().clock) {
    setObjectName(QStringLiteral("csvExportModal"));
    makeSheet(this, kWidth, kHeight);
    setWindowTitle(tr_("Export Dictionary Rules"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(24);

    addSheetHeader(this, v, tr_("Export Dictionary Rules"), tr_("Export your word replacement rules to a CSV file"));

    auto* summary = new QVBoxLayout;
    summary->setSpacing(12);
    summary->addWidget(text(tr_("Export Summary"), 15, QFont::DemiBold, primaryText(), this));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    total_ = new StatCard(tr_("Total Rules"), QString(), QStringLiteral("doc.text"), blue(), this);
    enabled_ = new StatCard(tr_("Enabled Rules"), QString(), QStringLiteral("checkmark.circle"), green(), this);
    disabled_ = new StatCard(tr_("Disabled Rules"), QString(), QStringLiteral("xmark.circle"), orange(), this);
    cards->addWidget(total_);
    cards->addWidget(enabled_);
    cards->addWidget(disabled_);
    summary->addLayout(cards);
    QLabel* note = text(tr_("The exported CSV will include all rules (both enabled and disabled) with their spacing options."),
                        13, QFont::Normal, secondaryText(), this);
    note->setWordWrap(true);
    summary->addWidget(note);
    v->addLayout(summary);

    progressLine_ = new ProgressLine(this);
    v->addWidget(progressLine_);

    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* cancel = secondaryButton(tr_("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    export_ = primaryButton(tr_("Export CSV"), this);
    export_->setObjectName(QStringLiteral("exportButton"));
    connect(export_, &QPushButton::clicked, this, &CSVExportModal::performExport);
    buttons->addWidget(export_);
    v->addLayout(buttons);

    connect(&manager_, &DictionaryManager::replacementsChanged, this, &CSVExportModal::refresh);
    // Comes last because refresh uses the cards, the progress line and the export button, which
    // must exist by then.
    refresh();
}

void CSVExportModal::refresh() {
    const int total = int(manager_.replacements().size());
    const int enabled = manager_.getEnabledCount();
    total_->setValue(QString::number(total));
    enabled_->setValue(QString::number(enabled));
    // Derived rather than counted: 12 rules with 9 enabled give 3.
    disabled_->setValue(QString::number(total - enabled));
    switch (progress_) {
    case ExportProgress::none: progressLine_->show(ProgressLine::State::hidden, QString()); break;
    case ExportProgress::exporting: progressLine_->show(ProgressLine::State::working, tr_("Exporting...")); break;
    case ExportProgress::success: progressLine_->show(ProgressLine::State::success, result_); break;
    case ExportProgress::error: progressLine_->show(ProgressLine::State::failure, result_); break;
    }
    // Keeps a second export from being started while one is pending; after success or an error the
    // button works again.
    export_->setEnabled(progress_ != ExportProgress::exporting);
}

void CSVExportModal::performExport() {
    // The chooser may answer after the sheet is gone; the guarded pointer is null then and the
    // answer is dropped.
    QPointer<CSVExportModal> self(this);
    DictionaryFileChooser::shared().chooseFileToSave(this, tr_("Export Dictionary Rules"),
                                                     DictionaryExport::proposedFileName(clock_->now()),
                                                     [self](const QString& path) {
                                                         if (self) self->exportTo(path);
                                                     });
}

void CSVExportModal::exportTo(const QString& path) {
    // An empty path leaves the sheet as it was, an earlier result message included.
    if (path.isEmpty()) return;
    progress_ = ExportProgress::exporting;
    refresh();
    // Copied now, so the file holds the rules as they were when the path came, even if the manager
    // changes before the write.
    const QList<WordReplacement> rules = manager_.replacements();
    // writeExport runs on this thread, so the zero delay gives the event loop a turn to paint the
    // working state first. With the sheet as context, the call is dropped if the sheet is
    // destroyed before it.
    QTimer::singleShot(0, this, [this, path, rules] {
        const DictionaryExport::Outcome o = DictionaryExport::writeExport(path, rules);
        // A failure keeps the sheet open with its message, so the export can be tried again.
        progress_ = o.ok ? ExportProgress::success : ExportProgress::error;
        result_ = o.message;
        refresh();
        // Bound to this sheet: it never closes one opened later.
        if (o.ok) clock_->singleShot(2000, this, [this] { accept(); });
    });
}
