/*
 * Builds a modal dialog for choosing the long press delay and writes the choice to the settings on
 * Save. The slider holds the working value as whole steps above the minimum; sliderPosition and
 * sliderSeconds convert between steps and seconds for the label, the presets and Save. create
 * wires the widgets without showing them, open shows the dialog and arranges its deletion, and
 * show supplies the active window and the shared settings. Saving stores the value, closes the
 * dialog, calls the completion and then confirms with an alert.
 */
#include "settings/DelaySettingsDialog.h"

#include "model/DesignTokens.h"

#include "account/AlertPresenter.h"
#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"
#include "model/HotkeyConfiguration.h"
#include "model/KeyNames.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
struct Preset {
    const char* title;
    double seconds;
};
// Seconds, not slider positions. They pass through sliderPosition when clicked, so a preset
// outside the allowed range would land on its nearest end.
constexpr Preset kPresets[] = {{"Fast", 0.3}, {"Normal", 0.5}, {"Slow", 1.0}, {"Very Slow", 2.0}};

// Rounds to the nearest step, since a product such as (0.3 - kMinimum) * kStepsPerSecond can fall
// just under a whole number and truncation would lose a step. The input must not be NaN, which
// clamp lets through.
int sliderPosition(double seconds) {
    const double clamped = std::clamp(seconds, DelaySettingsDialog::kMinimum, DelaySettingsDialog::kMaximum);
    return static_cast<int>(std::lround((clamped - DelaySettingsDialog::kMinimum) * DelaySettingsDialog::kStepsPerSecond));
}

// Inverse of sliderPosition: position 0 is kMinimum. The cast keeps the division in floating
// point.
double sliderSeconds(int position) {
    return DelaySettingsDialog::kMinimum + static_cast<double>(position) / DelaySettingsDialog::kStepsPerSecond;
}

QString secondsText(double seconds) { return QString::asprintf("%.1f seconds", seconds); }

QLabel* makeLabel(QWidget* parent, const QString& text, int pixelSize, QFont::Weight weight, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(Typography::font(pixelSize, weight));
    return label;
}

// Secondary text: the token, which keeps 4.5:1 where a fainter window text would not.
void dim(QLabel* label) { AppColors::setTextColor(label, AppColors::secondaryText()); }
}  // namespace

// A missing, infinite or NaN value gives kDefault. A finite value outside the slider's range is
// returned unchanged; create clamps it when it sets the slider.
double DelaySettingsDialog::storedDelay(const Defaults& defaults) {
    const std::optional<double> stored = defaults.doubleValue(kDelayKey);
    return stored && std::isfinite(*stored) ? *stored : kDefault;
}

// The caller owns the returned dialog, which owns its widgets. The Save handler keeps a reference
// to defaults and the plain alerts pointer, so both must outlive the dialog.
std::unique_ptr<QDialog> DelaySettingsDialog::create(Defaults& defaults, Completion completion, AlertPresenter* alerts) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName(QStringLiteral("delaySettingsDialog"));
    SheetWindow::apply(dialog.get(), QStringLiteral("Long Press Delay Settings"));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    // The alert's icon beside its message and informative text.
    auto* header = new QHBoxLayout();
    header->setSpacing(14);
    auto* icon = new QLabel(dialog.get());
    icon->setObjectName(QStringLiteral("alertIcon"));
    icon->setAccessibleName(QStringLiteral("Timer"));
    // In the text colour of the palette in use, drawn again when the desktop changes it.
    const auto drawTimer = [icon] {
        // Rendered at the label's pixel ratio, so the 64 pixel symbol stays sharp on scaled
        // displays.
        icon->setPixmap(SymbolIcons::icon(QStringLiteral("timer"), 64, AppColors::primaryText())
                            .pixmap(QSize(64, 64), icon->devicePixelRatioF()));
    };
    drawTimer();
    WindowParts::whenPaletteChanges(icon, drawTimer);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    header->addLayout(texts, 1);
    layout->addLayout(header);
    texts->addWidget(makeLabel(dialog.get(), QStringLiteral("Long Press Delay Settings"), 14, QFont::Bold, "message"));
    texts->addWidget(makeLabel(dialog.get(), QStringLiteral("Set how long to hold your hotkey before recording starts:"),
                               12, QFont::Normal, "informative"));

    // The accessory: 380 by 220.
    auto* accessory = new QWidget(dialog.get());
    accessory->setObjectName(QStringLiteral("accessory"));
    // 380 by 220 at the least; taller when the fonts need it.
    accessory->setFixedWidth(380);
    accessory->setMinimumHeight(220);
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(12);
    QLabel* hotkey = makeLabel(accessory, QStringLiteral("Hotkey: ") + KeyNames::current().name(HotkeyConfiguration::fromUserDefaults(defaults)),
                               13, QFont::Medium, "hotkey");
    hotkey->setAlignment(Qt::AlignCenter);
    dim(hotkey);
    stack->addWidget(hotkey);
    stack->addWidget(makeLabel(accessory, QStringLiteral("Delay Duration:"), 13, QFont::Bold, "durationTitle"));

    auto* slider = new QSlider(Qt::Horizontal, accessory);
    slider->setObjectName(QStringLiteral("delaySlider"));
    slider->setFixedSize(300, 20);
    // QSlider holds integers only, so the range counts steps from 0 at kMinimum up to kMaximum.
    slider->setRange(0, sliderPosition(kMaximum));
    slider->setTickPosition(QSlider::TicksBelow);
    // One mark for each tenth of a second.
    slider->setTickInterval(kStepsPerSecond / 10);
    // An out-of-range stored delay shows as the nearest end, and Save would then write that end.
    // The settings stay as they are until then.
    slider->setValue(sliderPosition(storedDelay(defaults)));
    stack->addWidget(slider, 0, Qt::AlignHCenter);

    // Taken from the slider and not from the stored delay, so the label agrees with what Save
    // would write. It needs this first text because valueChanged is connected only afterwards.
    QLabel* value = makeLabel(accessory, secondsText(sliderSeconds(slider->value())), 12, QFont::Normal, "delayValue");
    value->setAlignment(Qt::AlignCenter);
    dim(value);
    stack->addWidget(value);
    QObject::connect(slider, &QSlider::valueChanged, value,
                     [value](int position) { value->setText(secondsText(sliderSeconds(position))); });

    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    for (const Preset& preset : kPresets) {
        auto* button = new QPushButton(QString::fromLatin1(preset.title), accessory);
        button->setObjectName(QStringLiteral("preset ") + QString::fromLatin1(preset.title));
        // Push buttons in a dialog are auto-default, so a focused preset would otherwise take
        // Return away from Save.
        button->setAutoDefault(false);
        const double seconds = preset.seconds;
        // A preset moves the slider only; nothing is stored until Save.
        QObject::connect(button, &QPushButton::clicked, slider, [slider, seconds] { slider->setValue(sliderPosition(seconds)); });
        presets->addWidget(button, 1);
    }
    stack->addLayout(presets);

    QLabel* note = makeLabel(accessory,
                             QStringLiteral("Shorter delays are more responsive but may trigger accidentally.\n"
                                            "Longer delays prevent accidental recordings."),
                             10, QFont::Normal, "note");
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setFixedWidth(340);
    dim(note);
    stack->addWidget(note, 0, Qt::AlignHCenter);
    layout->addWidget(accessory);

    auto* buttons = new QDialogButtonBox(dialog.get());
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    QDialog* raw = dialog.get();
    QObject::connect(buttons, &QDialogButtonBox::rejected, raw, &QDialog::reject);
    // The order matters: the value is stored before the completion runs, so a callback that reads
    // the settings finds the new delay. Cancel is wired to reject alone and writes nothing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, raw, [raw, slider, &defaults, completion, alerts] {
        // The slider's value as it stands, not rounded to the marks.
        const double delay = sliderSeconds(slider->value());
        defaults.set(kDelayKey, delay);
        Log::line(QStringLiteral("⏱️ Long press delay saved: %1").arg(delay));
        raw->accept();
        // Still valid after accept, because deletion on close is deferred to the event loop. The
        // test is needed since calling an empty std::function throws.
        if (completion) completion(delay);
        showConfirmationAlert(delay, alerts);
    });
    layout->addWidget(buttons);
    return dialog;
}

void DelaySettingsDialog::show(Completion completion) {
    // activeWindow is null when no window of the application is active; open then leaves the
    // dialog without a parent.
    open(QApplication::activeWindow(), Defaults::shared(), std::move(completion));
}

QPointer<QDialog> DelaySettingsDialog::open(QWidget* parent, Defaults& defaults, Completion completion,
                                            AlertPresenter* alerts) {
    // Ownership passes from the unique_ptr to the delete-on-close attribute set next. The returned
    // QPointer becomes null once the dialog is deleted, so callers must check it.
    QDialog* dialog = create(defaults, std::move(completion), alerts).release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) {
        // Keeps the dialog's own window flags: a parent would otherwise make it a child widget.
        dialog->setParent(parent->window(), dialog->windowFlags());
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    // Returns at once without waiting for an answer; the result reaches the caller through the
    // completion.
    dialog->open();
    return dialog;
}

void DelaySettingsDialog::showConfirmationAlert(double delay, AlertPresenter* alerts) {
    // A given presenter wins over the shared one. With neither, the message goes to the log, so
    // the missing alert does not undo or block the save.
    AlertPresenter* presenter = alerts ? alerts : AlertPresenter::shared();
    AlertRequest alert;
    alert.title = QStringLiteral("Delay Updated");
    // One decimal, as in the slider's label: 0.3 reads "Long press delay set to 0.3 seconds".
    alert.text = QStringLiteral("Long press delay set to ") + QString::asprintf("%.1f", delay) + QStringLiteral(" seconds");
    alert.style = AlertRequest::Style::informational;
    alert.buttons = {QStringLiteral("OK")};
    if (!presenter) {
        Log::line(QStringLiteral("ℹ️ ") + alert.title + QStringLiteral(": ") + alert.text);
        return;
    }
    // OK is the only button and the delay is already stored, so the answer needs no handling.
    presenter->present(alert, [](int) {});
}
