#pragma once
#include <QDialog>

class Clock;
class DictionaryManager;
class QLabel;
class QPushButton;
namespace DictionaryWidgets {
class ProgressLine;
class StatCard;
}  // namespace DictionaryWidgets

// The sheet "Export Dictionary Rules": the counts and every rule to a CSV file;
// it closes 2 s after a successful export.
class CSVExportModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;
    enum class ExportProgress { none, exporting, success, error };

    CSVExportModal(DictionaryManager& manager, QWidget* parent, Clock* clock = nullptr);

    void performExport();
    // The second half of the export: the place the user chose (empty: cancelled).
    void exportTo(const QString& path);
    ExportProgress exportProgress() const { return progress_; }
    QString exportResult() const { return result_; }
    QList<DictionaryWidgets::StatCard*> counters() const { return {total_, enabled_, disabled_}; }

private:
    void refresh();

    DictionaryManager& manager_;
    Clock* clock_;
    ExportProgress progress_ = ExportProgress::none;
    QString result_;
    DictionaryWidgets::StatCard* total_ = nullptr;
    DictionaryWidgets::StatCard* enabled_ = nullptr;
    DictionaryWidgets::StatCard* disabled_ = nullptr;
    DictionaryWidgets::ProgressLine* progressLine_ = nullptr;
    QPushButton* export_ = nullptr;
};
