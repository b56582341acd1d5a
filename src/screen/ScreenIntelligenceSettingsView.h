/*
 * Sets out a settings page and the small preview widget it carries. The page receives its services
 * through a Dependencies struct, and defaults(), clock() and permissions() hand them to its
 * methods as references. The controls are raw pointers that start null and are exposed through
 * getters; the two sheets sit behind QPointers, so a sheet's getter gives null again once that
 * sheet is destroyed. The preview takes its look as a HighlightFigure and keeps its own start time
 * and timer id.
 */
#pragma once
#include "screen/HighlightFigure.h"
#include "screen/ScreenIntelligenceSheets.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

// Named only through pointers and references here, so forward declarations are enough. The two
// sheets need their full header, because the inline getters convert a QPointer back to the sheet's
// own type.
class Clock;
class Defaults;
class PermissionService;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

// The live figure of the pane: one highlight, started afresh whenever its look changes.
class HighlightPreview : public QWidget {
    Q_OBJECT
public:
    HighlightPreview(Clock& clock, QWidget* parent = nullptr);
    ~HighlightPreview() override;
    void setFigure(const HighlightFigure& figure);
    const HighlightFigure& figure() const { return figure_; }
    double age() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Held by reference, so the clock must outlive the preview.
    Clock& clock_;
    HighlightFigure figure_;
    std::int64_t startMs_ = 0;
    std::uint64_t timer_ = 0;
};

// The settings page of screen intelligence. Every control writes its key when it
// changes and never on opening; the master switch asks for screen capture first.
class ScreenIntelligenceSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        Defaults* defaults = nullptr;              // null: the platform's
        Clock* clock = nullptr;
        PermissionService* permissions = nullptr;  // null: the shared one
        std::function<bool()> showDebugOptions;    // unset: the application's setting
        std::function<void(const QString&)> playSound;  // unset: the sound catalogue's
        std::function<void()> openCursorTestWindow;     // unset: the shared test window
        std::function<void()> sharingChanged;           // after the recording switch is written
    };
    // The text is the name under which the setting is stored: changing it leaves values saved
    // under the old name unread. Being static inline, it is one object for all files that include
    // this header.
    static inline const QString kHideFromRecordingKey = QStringLiteral("hide_cursor_highlight_from_screen_recording");

    ScreenIntelligenceSettingsView();
    explicit ScreenIntelligenceSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    QAbstractButton* masterSwitch() const { return master_; }
    QAbstractButton* infoButton() const { return info_; }
    QComboBox* successSound() const { return success_; }
    QComboBox* errorSound() const { return error_; }
    QComboBox* movement() const { return movement_; }
    QComboBox* color() const { return color_; }
    QComboBox* style() const { return style_; }
    QSlider* opacity() const { return opacity_; }
    QSlider* size() const { return size_; }
    QLabel* opacityCaption() const { return opacityCaption_; }
    QLabel* sizeCaption() const { return sizeCaption_; }
    QAbstractButton* autoHide() const { return autoHide_; }
    QAbstractButton* restore() const { return restore_; }
    QAbstractButton* autoMove() const { return autoMove_; }
    HighlightPreview* preview() const { return preview_; }
    QWidget* debugSection() const { return debugSection_; }
    QAbstractButton* hideFromRecording() const { return hideFromRecording_; }
    QAbstractButton* gridToggle() const { return grid_; }
    QWidget* gridControls() const { return gridControls_; }
    QSpinBox* gridRows() const { return gridRows_; }
    QLineEdit* textToHighlight() const { return text_; }
    QAbstractButton* cursorTestButton() const { return cursorTest_; }
    ScreenRecordingPermissionModal* permissionModal() const { return permissionModal_; }
    ScreenIntelligenceInfoModal* infoModal() const { return infoModal_; }

    static QString opacityText(double opacity);

private:
    // These are const and yet return references that can be written through: Dependencies holds
    // pointers, and const on the page does not reach what they point to.
    Defaults& defaults() const;
    Clock& clock() const;
    PermissionService& permissions() const;
    void flipMaster(bool on);
    void refreshPreview();
    QWidget* buildDebugSection(bool debug);

    Dependencies d_;
    QAbstractButton* master_ = nullptr;
    QAbstractButton* info_ = nullptr;
    QComboBox* success_ = nullptr;
    QComboBox* error_ = nullptr;
    QComboBox* movement_ = nullptr;
    QComboBox* color_ = nullptr;
    QComboBox* style_ = nullptr;
    QSlider* opacity_ = nullptr;
    QSlider* size_ = nullptr;
    QLabel* opacityCaption_ = nullptr;
    QLabel* sizeCaption_ = nullptr;
    QAbstractButton* autoHide_ = nullptr;
    QAbstractButton* restore_ = nullptr;
    QAbstractButton* autoMove_ = nullptr;
    QAbstractButton* hideFromRecording_ = nullptr;
    QAbstractButton* grid_ = nullptr;
    QWidget* gridControls_ = nullptr;
    QSpinBox* gridRows_ = nullptr;
    QLineEdit* text_ = nullptr;
    QAbstractButton* cursorTest_ = nullptr;
    QWidget* debugSection_ = nullptr;
    HighlightPreview* preview_ = nullptr;
    QPointer<ScreenRecordingPermissionModal> permissionModal_;
    QPointer<ScreenIntelligenceInfoModal> infoModal_;
    // Kept as fractions beside the sliders, since a QSlider holds only whole numbers and could not
    // carry 0.9 itself.
    double opacityValue_ = 0.9;
    double scaleValue_ = 1.0;
};
