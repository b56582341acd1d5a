/*
 * Declares a dialog that edits a single rule held as an optional. The result leaves through the
 * save callback as separate values, so this interface needs no access to wherever the rules are
 * stored. The chosen type and the error state live in members beside their widgets, and the
 * accessors let a caller fill in the form, trigger the save and read back the error and the
 * preview.
 */
#pragma once
#include "dictionary/WordReplacement.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;
class QLabel;
class QLineEdit;
class QComboBox;
class QMenu;
class QPushButton;
class QWidget;

// The sheet that writes one rule: add mode without a rule, edit mode with one.
// It validates and trims, hands the four values to `onSave` and closes.
class WordReplacementEditModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 540;
    using OnSave = std::function<void(const QString& searchTerms, const QString& replacement, SpacingOption,
                                      const std::optional<QString>& type)>;
    using TypesSource = std::function<std::optional<QStringList>()>;

    // `types` gives the selected profession's term types; none: the profession catalogue's.
    WordReplacementEditModal(std::optional<WordReplacement> replacement, OnSave onSave, QWidget* parent,
                             Clock* clock = nullptr, TypesSource types = {});

    QLineEdit* searchTermsField() const { return searchField_; }
    QLineEdit* replacementField() const { return replacementField_; }
    QComboBox* spacingPicker() const { return spacing_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* typeMenuButton() const { return typeButton_; }
    QMenu* typeMenu() const { return typeMenu_; }
    bool isShowingError() const { return showingError_; }
    QString errorMessage() const { return errorMessage_; }
    // Returns a reference to the member, so a caller that needs the list after the dialog is
    // destroyed must copy it.
    const QStringList& availableTypes() const { return availableTypes_; }
    std::optional<QString> selectedType() const { return selectedType_; }
    void selectType(const std::optional<QString>& type);
    // The preview's chip texts and its count text ("" when none).
    QStringList previewChips() const;
    QString previewCountText() const;
    bool isPreviewShown() const;

    void saveRule();

private:
    void refresh();
    void showError(const QString& message);

    std::optional<WordReplacement> replacement_;
    OnSave onSave_;
    // Unlike the widget pointers below, this has no default initializer, so the constructor must
    // set it; null is an accepted argument, being the parameter's default.
    Clock* clock_;
    QStringList availableTypes_;
    std::optional<QString> selectedType_;
    // The flag and the text are read through separate accessors, so they must change together.
    bool showingError_ = false;
    QString errorMessage_;

    QLineEdit* searchField_ = nullptr;
    QLineEdit* replacementField_ = nullptr;
    QComboBox* spacing_ = nullptr;
    QLabel* spacingExample_ = nullptr;
    QWidget* preview_ = nullptr;
    QWidget* previewChips_ = nullptr;
    QWidget* typeSection_ = nullptr;
    QPushButton* typeButton_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QMenu* typeMenu_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* save_ = nullptr;
};
