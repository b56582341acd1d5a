#pragma once
#include "catalogs/Style.h"
#include "settings/AppSelectionView.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CheckboxToggle;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class ToggleSwitch;
class StyleManager;
class Workspace;
class AppSelectionView;

// The Styles pane's tabs; their raw values are the segment titles.
enum class StylesTab { allStyles, modeStyles, appStyles };
namespace StylesTabs {
const QList<StylesTab>& allCases();
QString rawValue(StylesTab tab);
std::optional<StylesTab> fromRawValue(const QString& raw);
}  // namespace StylesTabs

// The Styles pane: a segmented control over the library, the mode defaults and the
// per-application styles. Every tab view is made anew when its tab is chosen.
class StylesSettingsView : public QWidget {
    Q_OBJECT
public:
    // `workspace` lists the applications for the picker; none: the installed platform's.
    explicit StylesSettingsView(StyleManager* styles = nullptr, Workspace* workspace = nullptr, QWidget* parent = nullptr);

    StylesTab selectedTab() const { return tab_; }
    void selectTab(StylesTab tab);
    QWidget* tabView() const { return view_; }
    QAbstractButton* segment(StylesTab tab) const;

private:
    StyleManager* styles_;
    Workspace* workspace_;
    StylesTab tab_ = StylesTab::allStyles;
    QButtonGroup* segments_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* view_ = nullptr;
};

// The style library: search, sections by category, add, edit, delete and reset.
class AllStylesView : public QWidget {
    Q_OBJECT
public:
    explicit AllStylesView(StyleManager* styles, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QAbstractButton* clearSearchButton() const { return clear_; }
    QLabel* countLabel() const { return count_; }
    QLabel* foundLabel() const { return found_; }
    QWidget* emptyState() const { return empty_; }
    // The section titles and the names of the rows shown, in order.
    QStringList shownSections() const;
    QStringList shownRows() const;
    // Row actions, as the row's buttons run them.
    void editStyle(const QUuid& id);
    void deleteStyle(const QUuid& id);
    void addStyle();
    // The open editor sheet, if any.
    class StyleEditView* editor() const { return editor_; }
    QAbstractButton* addButton() const { return add_; }
    QAbstractButton* resetButton() const { return reset_; }
    QAbstractButton* loadDefaultsButton() const { return loadDefaults_; }

    static bool matches(const Style& style, const QString& search);

private:
    void rebuild();
    void openEditor(const std::optional<Style>& style);

    StyleManager* styles_;
    QLineEdit* search_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* found_ = nullptr;
    QWidget* empty_ = nullptr;
    QAbstractButton* loadDefaults_ = nullptr;
    QWidget* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QPointer<StyleEditView> editor_;
};

// The editor of one style (or of a new one): name, instruction, Cancel and Save.
class StyleEditView : public QDialog {
    Q_OBJECT
public:
    StyleEditView(StyleManager* styles, std::optional<Style> style, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* instructionField() const { return instruction_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* titleLabel() const { return title_; }
    void save();

private:
    StyleManager* styles_;
    std::optional<Style> style_;
    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* instruction_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The quick-style switch and the default style of each mode.
class ModeStylesView : public QWidget {
    Q_OBJECT
public:
    explicit ModeStylesView(StyleManager* styles, QWidget* parent = nullptr);

    ToggleSwitch* quickStyleSwitch() const { return quick_; }
    CheckboxToggle* transcriptionBox() const { return transcription_; }
    CheckboxToggle* processingBox() const { return processing_; }
    CheckboxToggle* translationBox() const { return translation_; }
    QComboBox* transcriptionPicker() const { return transcriptionPicker_; }
    QComboBox* processingPicker() const { return processingPicker_; }
    QComboBox* translationPicker() const { return translationPicker_; }
    QLabel* caption() const { return caption_; }
    QLabel* note() const { return note_; }
    QWidget* modeBlock() const { return block_; }

private:
    void refresh();

    StyleManager* styles_;
    ToggleSwitch* quick_ = nullptr;
    QWidget* block_ = nullptr;
    CheckboxToggle* transcription_ = nullptr;
    CheckboxToggle* processing_ = nullptr;
    CheckboxToggle* translation_ = nullptr;
    QComboBox* transcriptionPicker_ = nullptr;
    QComboBox* processingPicker_ = nullptr;
    QComboBox* translationPicker_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* caption_ = nullptr;
};

// The per-application rules, with the application picker.
class AppStylesView : public QWidget {
    Q_OBJECT
public:
    AppStylesView(StyleManager* styles, Workspace* workspace, QWidget* parent = nullptr);

    // The handler the picker calls with a name and an application id.
    void addApplication(const QString& name, const QString& bundleID);
    // One row per rule, in order: the row and its style menu.
    QList<QWidget*> rows() const { return rows_; }
    QComboBox* styleMenu(int row) const;
    QAbstractButton* deleteButton(int row) const;
    QPushButton* addButton() const { return add_; }
    AppSelectionView* picker() const { return picker_; }
    void openPicker();

private:
    void rebuild();

    StyleManager* styles_;
    Workspace* workspace_;
    QVBoxLayout* list_ = nullptr;
    QList<QWidget*> rows_;
    QPushButton* add_ = nullptr;
    QPointer<AppSelectionView> picker_;
};
