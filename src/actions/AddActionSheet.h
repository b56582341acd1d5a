#pragma once
#include "actions/ActionService.h"
#include "actions/CustomAction.h"
#include "platform/Clock.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <optional>

class PillButton;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class SpinnerMark;
class TestVariablesSheet;

// The editor of one of the user's own actions: title, spoken trigger, type and
// script, checked before it is handed to the action service; and a test run of the
// script (with values for its placeholders) whose outcome shows in the editor.
// A window-modal dialog of 600 by 650 over the settings window.
class AddActionSheet : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        ActionService* actions = nullptr;  // null: the process-wide one
        Clock* clock = nullptr;            // null: the platform's
    };
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 650;
    static constexpr int kMaxScriptLength = 1000;  // user-perceived characters
    static constexpr std::int64_t kTestDelayMs = 200;

    struct DetectedVariables {
        QStringList names;               // sorted by code point, each once
        QMap<QString, QString> defaults;  // from {{name:default}}, the last one winning
    };
    // The placeholders of a script: {{name}}, {{name:default}} and {name}.
    static DetectedVariables detectVariables(const QString& script);
    static qsizetype graphemeCount(const QString& text);
    // The refusal of a form, or none when it may be saved.
    static std::optional<QString> validationError(const QString& title, const QString& trigger, const QString& script,
                                                  const QList<CustomAction>& existing,
                                                  const std::optional<QString>& editingId);
    static QString scriptPlaceholder(const QString& executionType);

    AddActionSheet(std::optional<CustomAction> editingAction, Dependencies dependencies, QWidget* parent = nullptr);
    ~AddActionSheet() override;

    const std::optional<CustomAction>& editingAction() const { return editingAction_; }
    QString executionType() const { return executionType_; }
    void setExecutionType(const QString& type);
    QString currentScript() const;
    void setCurrentScript(const QString& script);
    bool isFormValid() const;
    void loadData();
    // Checks and saves; true when the sheet closed.
    bool saveAction();

    // The test.
    void initiateTest();
    void performTestWithVariables();
    void stopTest();
    bool isTesting() const { return isTesting_; }
    bool showTestResult() const { return showTestResult_; }
    bool isTestSuccessful() const { return isTestSuccessful_; }
    const QString& testResultMessage() const { return testResultMessage_; }
    const QStringList& detectedVariables() const { return detectedVariables_; }
    QMap<QString, QString>& variableValues() { return variableValues_; }
    TestVariablesSheet* variablesSheet() const { return variablesSheet_; }

    bool showValidationError() const { return showValidationError_; }
    const QString& validationErrorMessage() const { return validationErrorMessage_; }

    // The controls.
    QLineEdit* titleField() const { return titleField_; }
    QLineEdit* triggerField() const { return triggerField_; }
    QPlainTextEdit* scriptEditor() const { return scriptEditor_; }
    QAbstractButton* segment(const QString& type) const;
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* testButton() const { return testButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QAbstractButton* clearButton() const { return clearButton_; }
    QWidget* banner() const { return banner_; }
    QLabel* resultLabel() const { return resultLabel_; }

private:
    ActionService& actions() const;
    Clock* clock() const;
    QString& scriptSlot(const QString& type);
    void syncControls();
    void runTest(const QString& script);
    void showBanner(const QString& message);

    Dependencies d_;
    std::optional<CustomAction> editingAction_;
    QString executionType_ = QStringLiteral("shell");
    QString appleScript_;
    QString shellScript_;
    QString nsWorkspaceScript_;
    bool showValidationError_ = false;
    QString validationErrorMessage_;
    bool showTestResult_ = false;
    QString testResultMessage_;
    bool isTestSuccessful_ = false;
    bool isTesting_ = false;
    QStringList detectedVariables_;
    QMap<QString, QString> variableValues_;
    ScriptRunner::RunId testRun_ = 0;
    Clock::TimerId testDelay_ = Clock::kNoTimer;
    bool stopRequested_ = false;
    bool syncing_ = false;

    QLineEdit* titleField_ = nullptr;
    QLineEdit* triggerField_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    QLabel* appleScriptNote_ = nullptr;
    QPlainTextEdit* scriptEditor_ = nullptr;
    QAbstractButton* clearButton_ = nullptr;
    QLabel* exampleLine_ = nullptr;
    QPushButton* testButton_ = nullptr;
    SpinnerMark* testSpinner_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QWidget* resultRow_ = nullptr;
    QLabel* resultIcon_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPointer<TestVariablesSheet> variablesSheet_;
};

// Asks for a test value per placeholder before a test run. 350 wide, window-modal
// over the editor; every edit writes straight into the editor's table.
class TestVariablesSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    TestVariablesSheet(QStringList variables, QMap<QString, QString>& values, std::function<void()> onRun,
                       std::function<void()> onCancel, QWidget* parent);
    QLineEdit* field(const QString& name) const;
    QPushButton* runButton() const { return runButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    QStringList variables_;
    QMap<QString, QString>& values_;
    QMap<QString, QLineEdit*> fields_;
    QPushButton* runButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
