#pragma once
#include "dictionary/DictionaryCsv.h"
#include "dictionary/DictionaryImport.h"

#include <QDialog>
#include <QPointer>
#include <optional>

namespace DictionaryWidgets {
class ProgressLine;
}

class Clock;
class DictionaryManager;
class QLabel;
class QPushButton;
class QMimeData;
class ConflictResolutionModal;

// The sheet "Import Dictionary Rules": a CSV file chosen or dropped, read and
// checked against the rules; without conflicts every record is added and the
// sheet closes 2 s later, with conflicts the review sheet opens over it. Closing
// the sheet (Cancel, its close button) stops a reading in progress; its answer is
// dropped.
class CSVImportModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 520;
    enum class ImportProgress { none, importing, success, error };

    CSVImportModal(DictionaryManager& manager, QWidget* parent, Clock* clock = nullptr);
    ~CSVImportModal() override;

    void selectFile();
    // The first local file of the drop whose suffix is csv in any case; true when the drop held any URL.
    bool handleDrop(const QMimeData* data);
    void performImport();
    void downloadSampleCSV();
    void setSelectedFile(const QString& path);
    // How far the reading has come: records checked so far and in all.
    void showReadingProgress(qsizetype read, qsizetype total);

    QString selectedFile() const { return selectedFile_; }
    ImportProgress importProgress() const { return progress_; }
    QString importResult() const { return result_; }
    // How far the last reading came, as it was last told; none before it is.
    std::optional<std::pair<qsizetype, qsizetype>> readingProgress() const { return readingProgress_; }
    ConflictResolutionModal* conflictSheet() const;
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void finishWith(ImportProgress progress, const QString& message);
    void closeLater();
    void cancelReading();

    DictionaryManager& manager_;
    Clock* clock_;
    bool dragOver_ = false;
    QString selectedFile_;
    ImportProgress progress_ = ImportProgress::none;
    QString result_;
    std::optional<std::pair<qsizetype, qsizetype>> readingProgress_;  // shown while importing
    QPointer<QDialog> conflictSheet_;
    DictionaryImport::CancelFlag reading_;  // of the reading in progress

    QWidget* dropZone_ = nullptr;
    QWidget* fileRow_ = nullptr;
    QLabel* fileName_ = nullptr;
    DictionaryWidgets::ProgressLine* progressLine_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
