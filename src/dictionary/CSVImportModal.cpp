/*
 * Takes a CSV path from a file chooser or a drop, has it read and checked against the present
 * rules, and shows how that ended. The state sits in selectedFile_, progress_, readingProgress_,
 * result_ and dragOver_; methods change these and then call refresh(), which derives the widgets
 * from them. performImport() needs a chosen file; its answer leads to an error line, to a success
 * line and a timed close, or to a ConflictResolutionModal whose callback brings the success line.
 * Closing or destroying the sheet raises the cancel flag of a reading still under way.
 */
#include "dictionary/CSVImportModal.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"
#include "dictionary/ConflictResolutionModal.h"
#include "dictionary/DictionaryExport.h"
#include "dictionary/DictionaryFileChooser.h"
#include "dictionary/DictionaryImport.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionaryWidgets.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace DictionaryWidgets;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// The dashed drop target; a click opens the file chooser.
class DropZone : public QWidget {
public:
    // The zone keeps a pointer to the sheet's drag flag, not a copy, so whoever changes the flag
    // must call refresh() afterwards. The pointer has to stay valid for as long as the zone can
    // paint.
    DropZone(bool* dragOver, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), dragOver_(dragOver), onClick_(std::move(onClick)) {
        setMinimumHeight(120);
        setCursor(Qt::PointingHandCursor);
        auto* v = new QVBoxLayout(this);
        v->setAlignment(Qt::AlignCenter);
        symbol_ = new QLabel(this);
        v->addWidget(symbol_, 0, Qt::AlignHCenter);
        label_ = text(tr_("Drop CSV file here"), 15, QFont::DemiBold, primaryText(), this);
        v->addWidget(label_, 0, Qt::AlignHCenter);
        refresh();
    }
    // The icon and text colour are stored in the labels and must be set again on a change of the
    // flag; the frame is not stored, so update() asks for a repaint and paintEvent() reads the
    // flag itself.
    void refresh() {
        symbol_->setPixmap(symbolPixmap(QStringLiteral("doc.badge.plus"), 48, *dragOver_ ? blue() : secondaryText()));
        QPalette pal = label_->palette();
        pal.setColor(QPalette::WindowText, *dragOver_ ? AppColors::blueText() : primaryText());
        label_->setPalette(pal);
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { if (onClick_) onClick_(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = *dragOver_ ? blue() : grey();
        fill.setAlphaF(*dragOver_ ? 0.1 : 0.05);
        QColor line = *dragOver_ ? blue() : grey();
        // While dragging the border keeps full opacity; at rest it drops to 30 %.
        if (!*dragOver_) line.setAlphaF(0.3);
        QPen pen(line, 2);
        // Dash lengths count in pen widths: with a pen of 2, {4, 4} gives dashes of 8 px and gaps
        // of 8 px.
        pen.setDashPattern({4, 4});
        p.setPen(pen);
        p.setBrush(fill);
        // The inset of 1 px is half the pen width; without it the outer half of the border would
        // fall outside the widget and be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    bool* dragOver_;
    std::function<void()> onClick_;
    QLabel* symbol_;
    QLabel* label_;
};

QWidget* columnLine(const QString& name, const QString& description, const QString& example, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(text(QStringLiteral("•"), 15, QFont::DemiBold, blue(), w), 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(text(name, 13, QFont::DemiBold, primaryText(), w));
    top->addWidget(text(QStringLiteral(" - ") + description, 13, QFont::Normal, secondaryText(), w));
    top->addStretch(1);
    v->addLayout(top);
    QLabel* ex = text(tr_("Example: ") + example, 12, QFont::Normal, blue(), w);
    ex->setFont(uiFont(12, QFont::Normal, true));
    v->addWidget(ex);
    h->addLayout(v, 1);
    return w;
}
}  // namespace

// Without a clock the platform's shared one times the closing. The drop zone and the file row are
// both built here, one above the other, and refresh() decides which of them is visible.
CSVImportModal::CSVImportModal(DictionaryManager& manager, QWidget* parent, Clock* clock)
    : QDialog(parent), manager_(manager), clock_(clock ? clock : Platform::shared().clock) {
    setObjectName(QStringLiteral("csvImportModal"));
    makeSheet(this, kWidth, kHeight);
    setWindowTitle(tr_("Import Dictionary Rules"));
    setAcceptDrops(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(16);

    addSheetHeader(this, v, tr_("Import Dictionary Rules"), tr_("Import word replacement rules from a CSV file"));

    auto* format = new WindowParts::Card(QColor(0, 122, 255, 13), WindowParts::kCardRadius, this);
    format->setObjectName(QStringLiteral("formatBox"));
    auto* fv = new QVBoxLayout(format);
    fv->setContentsMargins(12, 8, 12, 8);
    fv->setSpacing(12);
    fv->addWidget(text(tr_("CSV Format Requirements"), 15, QFont::DemiBold, primaryText(), format));
    auto* cols = new QVBoxLayout;
    cols->setSpacing(8);
    cols->addWidget(text(tr_("Your CSV file should have the following columns:"), 13, QFont::Normal, secondaryText(), format));
    // The example holds three search terms, Helo, Helloo and heloo, which share the one
    // replacement shown in the next line.
    cols->addWidget(columnLine(QStringLiteral("SearchTerms"), tr_("Words to replace (use | to separate multiple)"),
                               QStringLiteral("Helo|Helloo|heloo"), format));
    cols->addWidget(columnLine(QStringLiteral("Replacement"), tr_("Text to replace with"), QStringLiteral("Hello"), format));
    fv->addLayout(cols);
    v->addWidget(format);

    // The zone gets the address of dragOver_, so the drag handlers of the sheet steer its look.
    dropZone_ = new DropZone(&dragOver_, [this] { selectFile(); }, this);
    dropZone_->setObjectName(QStringLiteral("dropZone"));
    v->addWidget(dropZone_);
    fileRow_ = new WindowParts::Card(QColor(40, 167, 69, 26), WindowParts::kCardRadius, this);
    fileRow_->setObjectName(QStringLiteral("fileRow"));
    auto* fr = new QHBoxLayout(fileRow_);
    fr->setContentsMargins(16, 12, 16, 12);
    fr->setSpacing(12);
    fr->addWidget(symbolLabel(QStringLiteral("doc.text"), 24, blue(), fileRow_));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    fileName_ = text(QString(), 14, QFont::Medium, primaryText(), fileRow_);
    fileName_->setObjectName(QStringLiteral("fileName"));
    names->addWidget(fileName_);
    names->addWidget(text(tr_("Ready to import"), 12, QFont::Normal, secondaryText(), fileRow_));
    fr->addLayout(names);
    fr->addStretch(1);
    auto* clear = new WindowParts::CloseButton(fileRow_, 16);
    clear->setObjectName(QStringLiteral("clearFile"));
    // An empty path stands for "no file": it hides this row, brings the drop zone back and
    // disables Import.
    connect(clear, &QAbstractButton::clicked, this, [this] { setSelectedFile(QString()); });
    fr->addWidget(clear);
    v->addWidget(fileRow_);

    progressLine_ = new ProgressLine(this);
    v->addWidget(progressLine_);

    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* sample = secondaryButton(tr_("Download Sample CSV"), this);
    connect(sample, &QPushButton::clicked, this, &CSVImportModal::downloadSampleCSV);
    buttons->addWidget(sample);
    buttons->addStretch(1);
    cancel_ = secondaryButton(tr_("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    import_ = primaryButton(tr_("Import"), this);
    import_->setObjectName(QStringLiteral("importButton"));
    connect(import_, &QPushButton::clicked, this, &CSVImportModal::performImport);
    buttons->addWidget(import_);
    v->addLayout(buttons);
    // Has to come last: refresh() dereferences the drop zone, file row, file name, progress line
    // and import button, which all exist only now.
    refresh();
}

// Covers a sheet that is destroyed without having been closed through done().
CSVImportModal::~CSVImportModal() { cancelReading(); }

// QDialog leads accept(), reject() and its close button through here, so one override stops the
// reading for each way of closing. It is stopped before the base class announces the result.
void CSVImportModal::done(int result) {
    cancelReading();
    QDialog::done(result);
}

// Empties reading_ while raising the flag, so a second call, such as the destructor's after
// done(), finds nothing to do.
void CSVImportModal::cancelReading() {
    if (reading_) std::exchange(reading_, {})->store(true);
}

// Derives the whole view from the state and changes none of it, so it may be called after any
// change, even twice in a row.
void CSVImportModal::refresh() {
    const bool chosen = !selectedFile_.isEmpty();
    dropZone_->setVisible(!chosen);
    // The member is declared as a plain QWidget because DropZone is local to this source; the
    // constructor is the one place that sets it, so the cast holds.
    static_cast<DropZone*>(dropZone_)->refresh();
    fileRow_->setVisible(chosen);
    fileName_->setText(QFileInfo(selectedFile_).fileName());
    switch (progress_) {
    case ImportProgress::none: progressLine_->show(ProgressLine::State::hidden, QString()); break;
    case ImportProgress::importing:
        // Before the first report there is no pair and the line has no numbers; after a report of
        // 120 and 500 it reads "Importing... 120 of 500 rows checked".
        progressLine_->show(ProgressLine::State::working,
                            readingProgress_ ? tr_("Importing... %1 of %2 rows checked")
                                                   .arg(readingProgress_->first)
                                                   .arg(readingProgress_->second)
                                             : tr_("Importing..."));
        break;
    case ImportProgress::success: progressLine_->show(ProgressLine::State::success, result_); break;
    case ImportProgress::error: progressLine_->show(ProgressLine::State::failure, result_); break;
    }
    // A failed import leaves the file chosen, so the button is enabled again for another try.
    import_->setEnabled(chosen && progress_ != ImportProgress::importing);
}

void CSVImportModal::setSelectedFile(const QString& path) {
    selectedFile_ = path;
    refresh();
}

// A report that arrives outside an import is dropped, so it can't alter the numbers kept from the
// last reading.
void CSVImportModal::showReadingProgress(qsizetype read, qsizetype total) {
    if (progress_ != ImportProgress::importing) return;
    readingProgress_ = std::pair{read, total};
    refresh();
}

// The callback holds a QPointer instead of this, because the sheet may be gone when the chooser
// answers. An empty path means cancelled and keeps the earlier choice.
void CSVImportModal::selectFile() {
    QPointer<CSVImportModal> self(this);
    DictionaryFileChooser::shared().chooseFileToOpen(this, tr_("Select CSV File"), [self](const QString& path) {
        if (self && !path.isEmpty()) self->setSelectedFile(path);
    });
}

// Of notes.txt, Rules.CSV and b.csv it takes Rules.CSV and stops there. With no match the
// selection stays as it was, yet the result is still true, so the drop counts as accepted.
bool CSVImportModal::handleDrop(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        if (QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("csv")) {
            setSelectedFile(url.toLocalFile());
            break;
        }
    }
    return true;
}

// Once a file is chosen, further drags are refused until it is cleared. Returning without
// accepting also leaves dragOver_ false, so the zone lights up just for drags that can be dropped.
void CSVImportModal::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls() || !selectedFile_.isEmpty()) return;
    event->acceptProposedAction();
    dragOver_ = true;
    refresh();
}
void CSVImportModal::dragLeaveEvent(QDragLeaveEvent*) {
    dragOver_ = false;
    refresh();
}
void CSVImportModal::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the flag has to be cleared here as well.
    dragOver_ = false;
    if (handleDrop(event->mimeData())) event->acceptProposedAction();
    refresh();
}

// Both values are set before refresh(), which shows result_ for success and error.
void CSVImportModal::finishWith(ImportProgress progress, const QString& message) {
    progress_ = progress;
    result_ = message;
    refresh();
}

void CSVImportModal::closeLater() {
    // Bound to this sheet: it never closes one opened later.
    clock_->singleShot(2000, this, [this] { accept(); });
}

// Does nothing without a file or while an import runs, so there is one reading at a time. The rest
// happens in the answer, which tests for an error first, then for conflicts, and otherwise adds
// the records directly.
void CSVImportModal::performImport() {
    if (selectedFile_.isEmpty() || progress_ == ImportProgress::importing) return;
    progress_ = ImportProgress::importing;
    // Clears the numbers of an earlier run, which would otherwise show until the first new report.
    readingProgress_.reset();
    refresh();
    auto progress = [this](qsizetype read, qsizetype total) { showReadingProgress(read, total); };
    // The returned flag is kept for cancelReading(). The answer is expected after this assignment:
    // if it ran inside the call, its reset() would come first and the flag of a finished reading
    // would be stored.
    reading_ = DictionaryImport::readFile(selectedFile_, manager_.replacements(), this, [this](const DictionaryImport::Outcome& o) {
        reading_.reset();
        if (o.error) return finishWith(ImportProgress::error, DictionaryImport::failureMessage(*o.error));
        if (o.hasConflicts()) {
            // Nothing has been imported yet, so the progress line is hidden while the conflicts
            // are reviewed. If that sheet is cancelled, its callback does not run and this one
            // stays open with the file still chosen.
            progress_ = ImportProgress::none;
            refresh();
            auto* sheet = new ConflictResolutionModal(o.result, manager_, [this](int imported) {
                // Closes the upper sheet first, then reports on this one. The pointer is a
                // QPointer, hence null if the sheet has been destroyed.
                if (conflictSheet_) conflictSheet_->accept();
                finishWith(ImportProgress::success, DictionaryImport::conflictSuccessMessage(imported));
                closeLater();
            }, this);
            conflictSheet_ = sheet;
            // open() returns at once, so the callback above runs later, when conflictSheet_ is
            // already set.
            sheet->open();
            return;
        }
        finishWith(ImportProgress::success, DictionaryImport::importWithoutConflicts(manager_, o.result));
        closeLater();
    }, progress);
}

// The callback captures nothing of the sheet, so it doesn't depend on the sheet still being open.
// An empty path means cancelled and writes nothing.
void CSVImportModal::downloadSampleCSV() {
    DictionaryFileChooser::shared().chooseFileToSave(this, tr_("Save Sample CSV"), DictionaryExport::kSampleFileName,
                                                     [](const QString& path) {
                                                         if (!path.isEmpty()) DictionaryExport::writeSample(path);
                                                     });
}

// Null before the first conflict and again once that sheet is destroyed. The cast relies on
// performImport() being the one place that assigns conflictSheet_.
ConflictResolutionModal* CSVImportModal::conflictSheet() const {
    return static_cast<ConflictResolutionModal*>(conflictSheet_.data());
}
