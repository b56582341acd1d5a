#pragma once
#include "dictionary/ImportResolution.h"

#include <QDialog>
#include <functional>

class DictionaryManager;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
namespace DictionaryWidgets { class StatCard; }

// One conflict: what kind, the two rules side by side and the choice.
class ConflictRow : public QWidget {
    Q_OBJECT
public:
    ConflictRow(const ImportConflict& conflict, ImportResolution::Choice resolution,
                std::function<void(ImportResolution::Choice)> onResolutionChange, QWidget* parent = nullptr);
    ImportResolution::Choice resolution() const { return resolution_; }
    void choose(ImportResolution::Choice choice);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ImportResolution::Choice resolution_;
    std::function<void(ImportResolution::Choice)> onResolutionChange_;
    QList<QPushButton*> segments_;
};

// One rule, read-only, on its colour.
class CompactRuleCard : public QWidget {
    Q_OBJECT
public:
    CompactRuleCard(const QString& title, const QString& searchTerms, const QString& replacement,
                    const QString& spacingOption, bool isEnabled, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

using StatCard = DictionaryWidgets::StatCard;

// The sheet "Resolve Import Conflicts", over the import sheet. Its rows are made
// as they scroll into view: a file may hold thousands of conflicts.
class ConflictResolutionModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 600;
    ConflictResolutionModal(CSVParseResult parseResult, DictionaryManager& manager, std::function<void(int)> onComplete,
                            QWidget* parent);

    const ImportResolution& resolution() const { return resolution_; }
    // The rows made so far, in the order of the conflicts.
    QList<ConflictRow*> rows() const { return rows_; }
    QList<StatCard*> counters() const { return {newRules_, conflicts_, willImport_}; }
    QPushButton* importButton() const { return import_; }
    void setChoice(int conflictIndex, ImportResolution::Choice choice);
    void skipAll();
    void overrideAll();
    void performConflictResolution();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Makes rows until they reach a screenful below what is in view.
    void buildRowsInView();

    ImportResolution resolution_;
    DictionaryManager& manager_;
    std::function<void(int)> onComplete_;
    bool isProcessing_ = false;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QList<ConflictRow*> rows_;
    int builtHeight_ = 0;  // of the rows made, with their spacing
    StatCard* newRules_ = nullptr;
    StatCard* conflicts_ = nullptr;
    StatCard* willImport_ = nullptr;
    QPushButton* import_ = nullptr;
};
