#pragma once
#include "dictionary/ImportResolution.h"

#include <QDialog>
#include <functional>

class DictionaryManager;
class QPushButton;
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

// The sheet "Resolve Import Conflicts", over the import sheet.
class ConflictResolutionModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 600;
    ConflictResolutionModal(CSVParseResult parseResult, DictionaryManager& manager, std::function<void(int)> onComplete,
                            QWidget* parent);

    const ImportResolution& resolution() const { return resolution_; }
    QList<ConflictRow*> rows() const;
    QList<StatCard*> counters() const { return {newRules_, conflicts_, willImport_}; }
    QPushButton* importButton() const { return import_; }
    void setChoice(int conflictIndex, ImportResolution::Choice choice);
    void skipAll();
    void overrideAll();
    void performConflictResolution();

private:
    void refresh();

    ImportResolution resolution_;
    DictionaryManager& manager_;
    std::function<void(int)> onComplete_;
    bool isProcessing_ = false;
    QVBoxLayout* list_ = nullptr;
    StatCard* newRules_ = nullptr;
    StatCard* conflicts_ = nullptr;
    StatCard* willImport_ = nullptr;
    QPushButton* import_ = nullptr;
};
