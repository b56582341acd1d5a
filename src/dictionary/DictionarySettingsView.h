#pragma once
#include "dictionary/WordReplacement.h"
#include "dictionary/WordReplacementEditModal.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class Clock;
class DictionaryManager;
class ModalStateManager;
class OnboardingVideoService;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WordReplacementZebraRow;

// The Dictionary pane: the rules ten to a page, searched, switched, edited,
// imported and exported, with the line of the last sync at the bottom. It keeps
// no rules: every change goes to the manager and the page redraws from it.
class DictionarySettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int itemsPerPage = 10;
    static inline const QString kShowDictionaryHelp = QStringLiteral("ShowDictionaryHelp");

    // The process-wide services.
    DictionarySettingsView();
    DictionarySettingsView(DictionaryManager& manager, ModalStateManager& modals, OnboardingVideoService& videos,
                           Clock* clock = nullptr, QWidget* parent = nullptr);

    // The editor's term types (tests); none: the profession catalogue's.
    void setTypesSource(WordReplacementEditModal::TypesSource source) { typesSource_ = std::move(source); }

    int currentPage() const { return currentPage_; }
    int totalPages() const;
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QList<WordReplacement> filteredReplacements() const;
    QList<WordReplacement> paginatedReplacements() const;
    QString syncStatusText() const;
    QList<WordReplacementZebraRow*> rows() const;
    void nextPage();
    void previousPage();
    void requestHelp();

    // The sheets, each over the settings window.
    WordReplacementEditModal* openAddSheet();
    WordReplacementEditModal* openEditSheet(const WordReplacement& rule);
    QDialog* openDetailsSheet(const WordReplacement& rule);
    QDialog* openImportSheet();
    QDialog* openExportSheet();

    QLineEdit* searchField() const { return searchField_; }
    QPushButton* previousButton() const { return prev_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* pageLabel() const { return pageLabel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The shown page's rows, anew from the manager; a hidden page waits for its show.
    void rebuild();
    void refreshStatus();
    WordReplacement ruleNow(const WordReplacement& rule) const;

    DictionaryManager& manager_;
    ModalStateManager& modals_;
    OnboardingVideoService& videos_;
    Clock* clock_;
    WordReplacementEditModal::TypesSource typesSource_;
    QString searchText_;
    int currentPage_ = 0;
    bool stale_ = true;  // the rows do not show the manager's list yet
    QPointer<QDialog> sheet_;

    QWidget* toolbarWithRules_ = nullptr;
    QWidget* toolbarEmpty_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAbstractButton* clearSearch_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* noMatch_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* pager_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* spinner_ = nullptr;
};
