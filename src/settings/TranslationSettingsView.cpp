/*
 * Builds the translation settings pane and keeps its controls, the stored defaults and the
 * settings service in step. The constructor reads the stored values, builds the widgets, connects
 * the signals and only then fills the menus. A user's choice goes through a setter that updates
 * the member, writes the default, calls the sync and redraws the control, while the mode switch
 * writes its key directly. Catalogue signals lead to the fill and refresh methods, which put the
 * selection back from the members. The shared filling_ flag marks changes made by code, so that
 * the control handlers don't take them for the user's.
 */
#include "settings/TranslationSettingsView.h"

#include "account/UserSettingsService.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageService.h"
#include "catalogs/StyleManager.h"
#include "catalogs/ToneService.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/ProcessingPaneParts.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"
#include "settings/TranslationPaneParts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

using namespace ProcessingPaneLook;

namespace {
// These roles are set on the tone and style menus only; the language menu keeps its code in Qt's
// default user role and is searched by text.
constexpr int kValueRole = Qt::UserRole + 1;        // what the entry stands for
constexpr int kDescriptionRole = Qt::UserRole + 2;  // a tone's second line
constexpr int kHeaderRole = Qt::UserRole + 3;       // a section heading, not an entry

// Raises only the first character and leaves the rest, so "english" becomes "English". An empty
// name comes back as it is.
QString capitalisedFirst(const QString& name) {
    if (name.isEmpty()) return name;
    return name.left(1).toUpper() + name.mid(1);
}

// With no item flags the row can be neither selected nor activated from the list. The header role
// is what the delegate, indexOfValue() and the menu handlers test to tell it from an entry.
QStandardItem* headerItem(const QString& title) {
    auto* item = new QStandardItem(title);
    item->setFlags(Qt::NoItemFlags);
    item->setData(true, kHeaderRole);
    return item;
}

// The value is kept apart from the visible text, so a selection can be found again even when
// labels are translated or two entries share a name.
QStandardItem* entryItem(const QString& text, const QString& value) {
    auto* item = new QStandardItem(text);
    item->setData(value, kValueRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Section headings in small secondary type; tone entries on two lines (label over
// description).
class SectionedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Gives each of the three row kinds its own height while keeping the base width. The figures
    // must agree with the offsets in paint(), or the text of a row is cut off or sits unevenly.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(kHeaderRole).toBool()) return {size.width(), QFontMetrics(caption()).height() + 8};
        // The test is whether the role was set, not whether it holds text: an empty description
        // still gets a two-line row. paint() makes the same test.
        if (index.data(kDescriptionRole).isValid()) {
            // Label, a gap of 2, description, and 8 for the margins of 4 above and below. With
            // font heights of 16 and 12 this gives 38.
            const int h = QFontMetrics(Typography::font(13)).height() + 2 + QFontMetrics(smallCaption()).height() + 8;
            return {size.width(), h};
        }
        // The base height may come out lower than the menu's own type needs, so the body font's
        // height plus 6 sets a floor.
        return {size.width(), std::max(size.height(), QFontMetrics(body()).height() + 6)};
    }

    // Every row drawn here, the highlighted one on the drop-down list's highlight.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool header = index.data(kHeaderRole).toBool();
        const QVariant description = index.data(kDescriptionRole);
        p->save();
        const bool selected = option.state & QStyle::State_Selected;
        // A heading never gets the highlight, even if the view reports it as selected.
        if (selected && !header) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect), DropDown::kRowRadius, DropDown::kRowRadius);
            p->setRenderHint(QPainter::Antialiasing);
            p->fillPath(shape, AppColors::selectionFill());
        }
        const QColor primary = selected ? AppColors::selectionText() : AppColors::primaryText();
        const QColor secondary = selected ? AppColors::selectionText() : AppColors::secondaryText();
        if (!header && !description.isValid()) {
            // Entries are indented by 16 and headings by 6, so entries read as belonging to the
            // heading above them. The text is elided to the width left after the indent.
            const QRect r = option.rect.adjusted(16, 0, -6, 0);
            p->setFont(option.font);
            p->setPen(primary);
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width()));
        } else if (header) {
            p->setFont(Typography::font(11, Typography::FontWeight::semibold));
            p->setPen(AppColors::secondaryText());
            p->drawText(option.rect.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        } else {
            const QFont labelFont = Typography::font(13);
            // Taking 4 off the top and bottom undoes the 8 added in sizeHint(). For a row of 38
            // with a label height of 16, r is 30 high, and the description starts 18 down with 12
            // left for it.
            const QRect r = option.rect.adjusted(12, 4, -6, -4);
            p->setFont(labelFont);
            p->setPen(primary);
            const int top = QFontMetrics(labelFont).height();
            p->drawText(QRect(r.left(), r.top(), r.width(), top), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data().toString());
            p->setFont(smallCaption());
            p->setPen(secondary);
            const QString line = QFontMetrics(smallCaption()).elidedText(description.toString(), Qt::ElideRight, r.width());
            p->drawText(QRect(r.left(), r.top() + top + 2, r.width(), r.height() - top - 2), Qt::AlignLeft | Qt::AlignTop,
                        line);
        }
        // Pairs with the save() above: the view hands the same painter to the following rows, so
        // font, pen and antialiasing must not leak into them.
        p->restore();
    }
};

// Builds an empty menu for headings and entries. Model and delegate are children of the menu and
// are destroyed with it. The menu must keep this model, since modelOf() casts to its type.
QComboBox* sectionedMenu(int width, QWidget* parent) {
    auto* menu = new DropDown(parent);
    menu->setModel(new QStandardItemModel(menu));
    menu->setItemDelegate(new SectionedDelegate(menu));
    menu->view()->setItemDelegate(menu->itemDelegate());
    menu->setFixedWidth(width);
    menu->setFont(body());
    return menu;
}

// The cast is unchecked. It holds for menus made by sectionedMenu(), which installs a
// QStandardItemModel.
QStandardItemModel* modelOf(QComboBox* menu) { return static_cast<QStandardItemModel*>(menu->model()); }

// Returns the first row whose value matches exactly, case included, or -1, which clears the
// selection when passed to setCurrentIndex(). Headings are skipped because they carry no value and
// would otherwise match an empty one.
int indexOfValue(QComboBox* menu, const QString& value) {
    for (int i = 0; i < menu->count(); ++i)
        if (!menu->itemData(i, kHeaderRole).toBool() && menu->itemData(i, kValueRole).toString() == value) return i;
    return -1;
}

// Caption text that shows at most `maxLines` lines, the last one elided.
class LineLimitedLabel : public QLabel {
public:
    // maxLines must be at least 1: lines() compares for equality with a count that starts at 1, so
    // a smaller limit would never be reached.
    LineLimitedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Layouts check this before they call heightForWidth(). Without it the label would not be
    // given a height that follows its wrapping.
    bool hasHeightForWidth() const override { return true; }
    // Counts the lines that will really be drawn: text that wraps to three lines under a limit of
    // two takes two line spacings, and empty text takes none.
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }
    // The height is worked out for at least 200 pixels, so a label that has not been laid out yet,
    // say at a width of 100, doesn't ask for more lines than it is likely to need.
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), heightForWidth(std::max(width(), 200))}; }
    // One line and 50 pixels are enough as a minimum, so a long text doesn't force the pane to
    // stay wide.
    QSize minimumSizeHint() const override { return {50, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        int y = 0;
        // Uses the same breaking as heightForWidth(), and the same line spacing, so the lines
        // painted match the height that was asked for at this width.
        for (const QString& line : lines(width())) {
            p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    // Breaks the text at the given width and returns at most maxLines_ strings. Empty text or a
    // width of zero or less gives an empty list, and thus no height and nothing painted.
    QStringList lines(int width) const {
        QStringList out;
        if (text().isEmpty() || width <= 0) return out;
        QTextLayout layout(text(), font());
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // This is the last line allowed, so it takes all the remaining text, not just what
            // fits, and elidedText() shortens it. With a limit of 2, the first pass appends a line
            // and the second ends here. simplified() turns line breaks into spaces so the rest can
            // stand on one line; a rest that fits is left without an ellipsis.
            if (out.size() + 1 == maxLines_) {
                const QString rest = text().mid(line.textStart()).simplified();
                out << fontMetrics().elidedText(rest, Qt::ElideRight, width);
                break;
            }
            out << text().mid(line.textStart(), line.textLength()).trimmed();
        }
        // Also reached after the break above, so each beginLayout() has its endLayout().
        layout.endLayout();
        return out;
    }
    int maxLines_;
};

// The small refresh button of a catalogue: the circular arrow, or a ring while it loads.
class RefreshButton : public QAbstractButton {
public:
    explicit RefreshButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
    }
    // A busy button is disabled as well as redrawn, so it can't be clicked again during a load.
    // refreshTone() and refreshStyle() call this with the loading state of their service.
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        update();
    }
    bool isBusy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (busy_) {
            // 0.5 of a standard spinner inside 16 by 16.
            const QRectF r(5, 5, 10, 10);
            QColor track = AppColors::secondaryText();
            track.setAlphaF(0.3f);
            p.setPen(QPen(track, 1.5));
            p.drawEllipse(r);
            p.setPen(QPen(AppColors::secondaryText(), 1.5, Qt::SolidLine, Qt::RoundCap));
            // The same arc as BusyRing draws: from twelve o'clock, 110 degrees clockwise, in
            // sixteenths of a degree.
            p.drawArc(r, 90 * 16, -110 * 16);
            return;
        }
        // An icon of 14 placed at 3 is centred in the button of 20, as 3 + 14 + 3 = 20.
        p.drawPixmap(3, 3, SymbolIcons::icon(QStringLiteral("arrow.clockwise"), 14, AppColors::secondaryText()).pixmap(14, 14));
    }

private:
    bool busy_ = false;
};

// The blue information box at the end of the pane.
class InfoBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppColors::blue();
        fill.setAlphaF(0.1f);
        // Without this the default pen would add an outline to the tinted shape.
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Adding an item to the layout makes it a child of the holder, whatever parent it was built with,
// so hiding the holder hides the whole row. The trailing stretch keeps the items together on the
// left.
QWidget* row(QWidget* parent, int spacing, std::initializer_list<QWidget*> items, bool stretch = true) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : items) layout->addWidget(w);
    if (stretch) layout->addStretch(1);
    return holder;
}

// The vertical counterpart of row(), without a stretch at the end. The items become children of
// the holder here too.
QWidget* column(QWidget* parent, int spacing, std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : items) layout->addWidget(w);
    return holder;
}
}  // namespace

// Delegates to the other constructor with the application's shared services, so both ways of
// building the pane run the same set-up.
TranslationSettingsView::TranslationSettingsView()
    : TranslationSettingsView(Dependencies{Platform::shared().defaults, &UserSettingsService::shared(),
                                           &ToneService::shared(), &LanguageService::shared(), &StyleManager::shared(),
                                           &NotificationCenter::shared()}) {}

// The services are held as pointers and must outlive the pane. Only notifications may be null; the
// others are used without a check.
TranslationSettingsView::TranslationSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("TranslationSettingsView"));
    Defaults& defaults = *d_.defaults;
    // The members are read before any widget exists, because the fill and refresh methods at the
    // end select entries by them.
    targetLanguage_ = defaults.stringOr(kTargetLanguageKey, QStringLiteral("English"));
    selectedToneKey_ = defaults.stringOr(kToneKey, QStringLiteral("default"));
    enhance_ = defaults.boolOr(kEnhanceKey, false);
    preserve_ = defaults.boolOr(kPreserveKey, false);
    selectedStyleId_ = defaults.stringOr(kStyleIdKey, kNoStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);

    // Header.
    auto* title = text(localized(QStringLiteral("Translation Mode")), headline(), AppColors::primaryText(), this);
    auto* info = new SymbolLabel(QStringLiteral("info.circle"), 14, AppColors::blue(), this);
    info->setToolTip(localized(
        QStringLiteral("When enabled, the translation hotkey and the tray menu's translation options will be active")));
    modeSwitch_ = new ToggleSwitch({}, this);
    modeSwitch_->setAccessibleName(localized(QStringLiteral("Translation Mode")));
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(info);
    header->addStretch(1);
    header->addWidget(modeSwitch_);
    auto* headerBlock = new QVBoxLayout;
    headerBlock->setSpacing(6);
    headerBlock->addLayout(header);
    headerBlock->addWidget(text(localized(QStringLiteral("Enable translation mode to use the translation hotkey and show "
                                                   "translation options in the tray menu.")),
                                caption(), AppColors::secondaryText(), this, true));
    layout->addLayout(headerBlock);
    auto* divider = new PaneDivider(this);
    layout->addWidget(divider);

    // The sections and the placeholder share the same place in the layout; refreshMode() shows one
    // and hides the other. Keeping the sections in one widget lets a single call switch them all.
    sections_ = new QWidget(this);
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(24);
    sections->addWidget(buildTargetLanguage());
    sections->addWidget(buildTone());
    sections->addWidget(buildStyle());
    sections->addWidget(buildSwitchSection(
        QStringLiteral("Translation Quality"), QStringLiteral("Enhance"),
        QStringLiteral("Improves text quality, corrects grammar, and adds proper punctuation to translated text"),
        &enhanceSwitch_));
    sections->addWidget(buildSwitchSection(
        QStringLiteral("Formatting"), QStringLiteral("Preserve"),
        QStringLiteral("Maintains original formatting like line breaks and paragraph structure in translated text"),
        &preserveSwitch_));
    sections->addWidget(buildInfoBox());
    layout->addWidget(sections_);
    placeholder_ = buildPlaceholder();
    layout->addWidget(placeholder_);
    layout->addStretch(1);

    // Set before the toggled handlers are connected, so showing the stored state doesn't count as
    // a change by the user.
    enhanceSwitch_->setChecked(enhance_);
    preserveSwitch_->setChecked(preserve_);
    // toggled also fires when code calls setChecked(), unlike the activated signal of the menus,
    // so the filling_ test is needed to tell the two apart.
    connect(enhanceSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!filling_) setEnhanceTranslation(on);
    });
    connect(preserveSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!filling_) setPreserveFormatting(on);
    });
    // Bound to the stored key itself: nothing else happens on a flip.
    connect(modeSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!filling_) d_.defaults->set(kModeEnabledKey, on);
    });
    // A flip of the switch only stores the key; the swap between sections and placeholder follows
    // from this signal. A change to the key made elsewhere arrives here in the same way.
    connect(d_.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
        if (key == kModeEnabledKey) refreshMode();
    });

    // The entries are rebuilt first; refreshTone() then picks what to show in the menu's place and
    // looks up the description for the selected key.
    connect(d_.tones, &ToneService::changed, this, [this] {
        fillTones();
        refreshTone();
    });
    connect(d_.languages, &LanguageService::availableLanguagesChanged, this, [this] { fillLanguages(); });
    // fillStyles() ends in refreshStyle(), so one call is enough here. A change of the loading
    // state leaves the entries alone and needs the refresh only.
    connect(d_.styles, &StyleManager::stylesChanged, this, [this] { fillStyles(); });
    connect(d_.styles, &StyleManager::isLoadingChanged, this, [this] { refreshStyle(); });
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, [this](const QString& name) {
            if (name == kChangedNotification) reloadFromSettings();
        });

    // Runs after all the widgets exist, since these methods use them unchecked. The style menu
    // needs no refresh of its own, as fillStyles() includes it.
    fillLanguages();
    fillTones();
    fillStyles();
    refreshTone();
    refreshMode();
}

// Gives pairs of display name and code. Sorting uses the names as the catalogue has them,
// case-sensitively, before the first letter is raised, and equal names keep their catalogue order.
// For example, "german" and "english" become "English" and "German", in that order.
QList<QPair<QString, QString>> TranslationSettingsView::targetLanguageEntries(const QList<Language>& languages) {
    QList<Language> sorted = languages;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Language& a, const Language& b) { return QString::compare(a.name, b.name) < 0; });
    QList<QPair<QString, QString>> entries;
    for (const Language& l : sorted) entries << qMakePair(capitalisedFirst(l.name), l.code);
    return entries;
}

QWidget* TranslationSettingsView::buildTargetLanguage() {
    auto* content = new QWidget;
    languageMenu_ = new DropDown(content);
    languageMenu_->setFixedWidth(200);
    languageMenu_->setFont(body());
    languageMenu_->setAccessibleName(localized(QStringLiteral("Translate to")));
    connect(languageMenu_, &QComboBox::activated, this, [this](int index) {
        // The visible name is what gets stored, not the code. That is why fillLanguages() must
        // look the selection up by text, and why a change to how names are displayed would affect
        // stored choices.
        if (!filling_ && index >= 0) setTargetLanguage(languageMenu_->itemText(index));
    });
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SettingsRow(localized(QStringLiteral("Translate to")), languageMenu_));
    layout->addWidget(text(localized(QStringLiteral("Select the language you want your transcriptions translated to")),
                           caption(), AppColors::secondaryText(), content, true));
    return new SettingsSection(localized(QStringLiteral("Target Language")), content);
}

// Returns the base type, as RefreshButton is local to this source file. The refresh methods cast
// back to it, so the two refresh members must hold buttons made here.
QAbstractButton* TranslationSettingsView::refreshButton(const QString& tooltip) {
    auto* button = new RefreshButton(this);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

QWidget* TranslationSettingsView::buildTone() {
    auto* content = new QWidget;
    toneMenu_ = sectionedMenu(250, content);
    toneMenu_->setAccessibleName(localized(QStringLiteral("Tone")));
    connect(toneMenu_, &QComboBox::activated, this, [this](int index) {
        // Headings carry no value, so letting one through would store an empty tone key.
        if (filling_ || index < 0 || toneMenu_->itemData(index, kHeaderRole).toBool()) return;
        setSelectedToneKey(toneMenu_->itemData(index, kValueRole).toString());
    });
    auto* spinner = new BusyRing(11, content);
    // The loading row, the error column and the menu all sit in the same control row;
    // refreshTone() leaves one of them visible. The error text is filled in there too.
    toneLoading_ = row(content, 6, {spinner, text(localized(QStringLiteral("Loading tones...")), caption(),
                                                   AppColors::secondaryText(), content)});
    toneErrorMessage_ = text({}, smallCaption(), AppColors::secondaryText(), content, true);
    toneError_ = column(content, 2, {text(localized(QStringLiteral("Failed to load tones")), caption(), AppColors::red(), content),
                                     toneErrorMessage_});
    // Each stands where the menu stands, so the refresh button keeps its place.
    toneError_->setFixedWidth(250);
    toneLoading_->setFixedWidth(250);
    toneRefresh_ = refreshButton(localized(QStringLiteral("Refresh tones")));
    connect(toneRefresh_, &QAbstractButton::clicked, this, [this] {
        // The button is disabled during a load, but that follows from a signal; asking the service
        // directly avoids starting a second fetch in between.
        if (!d_.tones->isLoading()) d_.tones->fetchTones();
    });
    auto* control = new QWidget(content);
    auto* controlRow = new QHBoxLayout(control);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    controlRow->addWidget(toneLoading_);
    controlRow->addWidget(toneError_);
    controlRow->addWidget(toneMenu_);
    controlRow->addWidget(toneRefresh_);
    controlRow->addStretch(0);

    toneDescription_ = text({}, caption(), AppColors::secondaryText(), content, true);
    // Icon and text share a holder so that refreshTone() can hide both at once when the selected
    // key has no entry in the catalogue.
    toneDescriptionRow_ = new QWidget(content);
    auto* descriptionRow = new QHBoxLayout(toneDescriptionRow_);
    descriptionRow->setContentsMargins(0, 4, 0, 0);
    descriptionRow->setSpacing(4);
    descriptionRow->addWidget(new SymbolLabel(QStringLiteral("info.circle"), 11, AppColors::blue(), toneDescriptionRow_),
                              0, Qt::AlignTop);
    descriptionRow->addWidget(toneDescription_, 1);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SettingsRow(localized(QStringLiteral("Tone")), control));
    layout->addWidget(toneDescriptionRow_);
    return new SettingsSection(localized(QStringLiteral("Translation Tone")), content);
}

// Unlike the tone menu, this one stays in place while its catalogue loads; only the refresh button
// shows the ring.
QWidget* TranslationSettingsView::buildStyle() {
    auto* content = new QWidget;
    styleMenu_ = sectionedMenu(250, content);
    styleMenu_->setAccessibleName(localized(QStringLiteral("Style")));
    connect(styleMenu_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0 || styleMenu_->itemData(index, kHeaderRole).toBool()) return;
        setSelectedStyleId(styleMenu_->itemData(index, kValueRole).toString());
    });
    styleRefresh_ = refreshButton(localized(QStringLiteral("Refresh styles")));
    connect(styleRefresh_, &QAbstractButton::clicked, this, [this] {
        if (!d_.styles->isLoading()) d_.styles->fetchStylesAsync();
    });
    auto* control = row(content, 8, {styleMenu_, styleRefresh_});

    // An instruction can be of any length, so it is held to two lines, which keeps the section's
    // height from jumping between styles.
    styleInstruction_ = new LineLimitedLabel(2, content);
    styleInstruction_->setFont(caption());
    AppColors::setTextColor(styleInstruction_, AppColors::secondaryText());
    styleInstructionRow_ = new QWidget(content);
    auto* instructionRow = new QHBoxLayout(styleInstructionRow_);
    instructionRow->setContentsMargins(0, 4, 0, 0);
    instructionRow->setSpacing(4);
    instructionRow->addWidget(new SymbolLabel(QStringLiteral("info.circle"), 11, AppColors::blue(), styleInstructionRow_),
                              0, Qt::AlignTop);
    instructionRow->addWidget(styleInstruction_, 1);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SettingsRow(localized(QStringLiteral("Style")), control));
    layout->addWidget(styleInstructionRow_);
    return new SettingsSection(localized(QStringLiteral("Translation Style")), content);
}

// Takes the untranslated texts and localizes them here, so callers must not do it first. The new
// switch is handed back through into, which must not be null; the caller sets its state and
// connects it.
QWidget* TranslationSettingsView::buildSwitchSection(const QString& title, const QString& label,
                                                     const QString& captionText, ToggleSwitch** into) {
    auto* content = new QWidget;
    *into = new ToggleSwitch({}, content);
    (*into)->setAccessibleName(localized(label));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new SettingsRow(localized(label), *into));
    layout->addWidget(text(localized(captionText), caption(), AppColors::secondaryText(), content, true));
    return new SettingsSection(localized(title), content);
}

QWidget* TranslationSettingsView::buildInfoBox() {
    auto* box = new InfoBox(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* head = row(box, 8,
                     {new SymbolLabel(QStringLiteral("info.circle"), 14, AppColors::blue(), box),
                      text(localized(QStringLiteral("Translation Settings")), Typography::font(13, Typography::FontWeight::semibold),
                           AppColors::primaryText(), box)});
    layout->addWidget(head);
    layout->addWidget(text(localized(QStringLiteral("These settings apply to both normal recording mode and hands-free mode "
                                             "when using the translation key.")),
                           caption(), AppColors::secondaryText(), box, true));
    return box;
}

// The holder is what refreshMode() shows when the mode is off; its margins of 40 above and below
// set the message apart from the header.
QWidget* TranslationSettingsView::buildPlaceholder() {
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 40, 0, 40);
    layout->setSpacing(12);
    layout->addWidget(new SymbolLabel(QStringLiteral("globe.badge.chevron.backward"), 40, AppColors::secondaryText(), holder),
                      0, Qt::AlignHCenter);
    QLabel* title = text(localized(QStringLiteral("Translation Mode is Disabled")), headline(), AppColors::secondaryText(), holder);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* hint = text(localized(QStringLiteral("Enable the toggle above to configure translation settings and show "
                                          "translation options in the tray menu.")),
                        caption(), AppColors::secondaryText(), holder, true);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    return holder;
}

// Can run before the catalogue has any languages: the menu is then empty, but targetLanguage_
// keeps the choice and a later call selects it.
void TranslationSettingsView::fillLanguages() {
    filling_ = true;
    languageMenu_->clear();
    for (const auto& [name, code] : targetLanguageEntries(d_.languages->availableLanguages()))
        languageMenu_->addItem(name, code);
    // A combo box selects its first entry by itself when filled, so the index is set explicitly.
    // The match is exact and case-sensitive: a stored "English" finds the capitalised entry. A
    // name not found gives -1 and leaves the menu without a selection.
    languageMenu_->setCurrentIndex(languageMenu_->findText(targetLanguage_, Qt::MatchExactly | Qt::MatchCaseSensitive));
    filling_ = false;
}

void TranslationSettingsView::fillTones() {
    filling_ = true;
    QStandardItemModel* model = modelOf(toneMenu_);
    model->clear();
    for (const ToneGroup& group : d_.tones->toneGroups()) {
        model->appendRow(headerItem(group.label));
        for (const ToneItem& item : group.items) {
            QStandardItem* entry = entryItem(item.label, item.key);
            // Setting this role is what makes the delegate give the entry two lines.
            entry->setData(item.description, kDescriptionRole);
            model->appendRow(entry);
        }
    }
    // Rows can't be derived from a tone's position, because headings take rows too. With groups of
    // three and two tones, the second group's first tone is row 5: headings at 0 and 4, tones at 1
    // to 3.
    toneMenu_->setCurrentIndex(indexOfValue(toneMenu_, selectedToneKey_));
    filling_ = false;
}

void TranslationSettingsView::fillStyles() {
    filling_ = true;
    QStandardItemModel* model = modelOf(styleMenu_);
    model->clear();
    // "None" comes first and outside any group, so it is there to choose even when no styles are
    // loaded.
    model->appendRow(entryItem(localized(QStringLiteral("None")), kNoStyle));
    for (const auto& [category, styles] : d_.styles->groupedStyles()) {
        model->appendRow(headerItem(PaneParts::styleGroupTitle(category)));
        // The id is written in upper case without braces, and this text is what gets stored.
        // indexOfValue() compares text exactly, so a change of form here would stop stored choices
        // from being selected.
        for (const Style& s : styles) model->appendRow(entryItem(s.name, s.id.toString(QUuid::WithoutBraces).toUpper()));
    }
    // filling_ is a plain flag, not a counter: refreshStyle() sets and clears it again. Nothing
    // that needs the guard may follow such a call without setting it anew.
    filling_ = false;
    refreshStyle();
}

void TranslationSettingsView::refreshTone() {
    const bool loading = d_.tones->isLoading();
    // Loading takes precedence, so an error left from an earlier attempt isn't shown while a new
    // one runs.
    const bool failed = !loading && d_.tones->errorMessage().has_value();
    if (failed) toneErrorMessage_->setText(*d_.tones->errorMessage());
    // Hide before showing: never two of the three side by side, not even for a moment.
    QWidget* shown = loading ? toneLoading_ : failed ? toneError_ : static_cast<QWidget*>(toneMenu_);
    for (QWidget* w : {toneLoading_, toneError_, static_cast<QWidget*>(toneMenu_)})
        if (w != shown) w->hide();
    shown->show();
    static_cast<RefreshButton*>(toneRefresh_)->setBusy(loading);
    filling_ = true;
    toneMenu_->setCurrentIndex(indexOfValue(toneMenu_, selectedToneKey_));
    filling_ = false;
    const ToneItem* selected = nullptr;
    for (const ToneGroup& group : d_.tones->toneGroups()) {
        for (const ToneItem& item : group.items)
            if (item.key == selectedToneKey_) {
                selected = &item;
                break;
            }
        if (selected) break;
    }
    // A selected key that the catalogue lacks, for instance before it has loaded, hides the row.
    // The key itself is kept and is found once the catalogue has it.
    toneDescriptionRow_->setVisible(selected != nullptr);
    toneDescription_->setText(selected ? selected->description : QString());
}

void TranslationSettingsView::refreshStyle() {
    static_cast<RefreshButton*>(styleRefresh_)->setBusy(d_.styles->isLoading());
    filling_ = true;
    styleMenu_->setCurrentIndex(indexOfValue(styleMenu_, selectedStyleId_));
    filling_ = false;
    // Text that isn't a UUID parses to a null id, and the search is then skipped, which hides the
    // instruction row.
    const QUuid id = QUuid::fromString(selectedStyleId_);
    const Style* selected = nullptr;
    if (!id.isNull())
        for (const Style& s : d_.styles->styles())
            if (s.id == id) {
                selected = &s;
                break;
            }
    styleInstructionRow_->setVisible(selected != nullptr);
    styleInstruction_->setText(selected ? selected->instruction : QString());
    // The label's height depends on its text, so the layout is told to ask again: a new
    // instruction may take two lines where the old one took one.
    styleInstruction_->updateGeometry();
}

void TranslationSettingsView::refreshMode() {
    // An absent key counts as on, so the sections are shown until the mode has been switched off.
    const bool on = d_.defaults->boolOr(kModeEnabledKey, true);
    // Without the guard, setting the switch would write the value just read back to the defaults,
    // and so turn the fallback into a stored choice.
    filling_ = true;
    modeSwitch_->setChecked(on);
    filling_ = false;
    sections_->setVisible(on);
    placeholder_->setVisible(!on);
}

// The pattern of the setters below: leave if nothing changed, then member, default, sync and
// control. The member and default are updated before the sync, so that a reload running during it
// reads the new value and stops at the first line instead of restoring the old one.
void TranslationSettingsView::setTargetLanguage(const QString& name) {
    if (name == targetLanguage_) return;
    targetLanguage_ = name;
    d_.defaults->set(kTargetLanguageKey, name);
    Log::line(QStringLiteral("🌍 Translation target language set to: ") + name);
    // Only the field that changed is passed; the other four are left empty. The result is ignored,
    // so the choice stands locally whatever the sync reports.
    d_.settings->syncTranslationSettings(name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](bool, auto) {});
    filling_ = true;
    // Needed when the call comes from reloadFromSettings(), where the menu still shows the old
    // name. After a user's choice it selects the same row again.
    languageMenu_->setCurrentIndex(languageMenu_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    filling_ = false;
}

void TranslationSettingsView::setSelectedToneKey(const QString& key) {
    if (key == selectedToneKey_) return;
    selectedToneKey_ = key;
    d_.defaults->set(kToneKey, key);
    Log::line(QStringLiteral("🎭 Translation tone set to: ") + key);
    d_.settings->syncTranslationSettings(std::nullopt, key, std::nullopt, std::nullopt, std::nullopt, [](bool, auto) {});
    // Moves the menu to the new key and replaces the description below it.
    refreshTone();
}

void TranslationSettingsView::setSelectedStyleId(const QString& id) {
    if (id == selectedStyleId_) return;
    selectedStyleId_ = id;
    // No style is stored as an absent key, which the constructor and reloadFromSettings() read
    // back as kNoStyle. The sync below still gets the id, so clearing the style is passed on as
    // well.
    if (id == kNoStyle) d_.defaults->remove(kStyleIdKey);
    else d_.defaults->set(kStyleIdKey, id);
    Log::line(QStringLiteral("🎨 Translation style set to: ") + id);
    d_.settings->syncTranslationSettings(std::nullopt, std::nullopt, id, std::nullopt, std::nullopt, [](bool, auto) {});
    refreshStyle();
}

void TranslationSettingsView::setEnhanceTranslation(bool on) {
    if (on == enhance_) return;
    enhance_ = on;
    d_.defaults->set(kEnhanceKey, on);
    Log::line(QStringLiteral("✨ Translation enhancement ") + (on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    d_.settings->syncTranslationSettings(std::nullopt, std::nullopt, std::nullopt, on, std::nullopt, [](bool, auto) {});
    // After a click the switch already has this state and nothing moves. After a reload it changes
    // here, and the guard keeps its toggled signal from calling this setter again.
    filling_ = true;
    enhanceSwitch_->setChecked(on);
    filling_ = false;
}

// Works like setEnhanceTranslation(), with the value in the last place of the sync call.
void TranslationSettingsView::setPreserveFormatting(bool on) {
    if (on == preserve_) return;
    preserve_ = on;
    d_.defaults->set(kPreserveKey, on);
    Log::line(QStringLiteral("📝 Translation preserve formatting ") +
              (on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    d_.settings->syncTranslationSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, on, [](bool, auto) {});
    filling_ = true;
    preserveSwitch_->setChecked(on);
    filling_ = false;
}

void TranslationSettingsView::reloadFromSettings() {
    // Formatting is left out: only this pane writes it.
    Defaults& d = *d_.defaults;
    // Going through the setters means an unchanged value costs only a comparison. If only the tone
    // differs, only the tone is logged, synced and redrawn. The fallbacks must match those in the
    // constructor, or an absent key would look like a change.
    setTargetLanguage(d.stringOr(kTargetLanguageKey, QStringLiteral("English")));
    setSelectedToneKey(d.stringOr(kToneKey, QStringLiteral("default")));
    setEnhanceTranslation(d.boolOr(kEnhanceKey, false));
    setSelectedStyleId(d.stringOr(kStyleIdKey, kNoStyle));
}

void TranslationSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pane can be hidden and shown many times; the flag lets only the first time queue a
    // fetch.
    if (appeared_) return;
    appeared_ = true;
    // Bound to the pane: gone before the loop comes round, it asks for nothing.
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires, not when it is set, so tones that arrived in the meantime
        // aren't fetched again. The pane starts no such fetch for styles or languages; it relies
        // on their signals, and styles also have their refresh button.
        if (d_.tones->toneGroups().isEmpty()) d_.tones->fetchTones();
    });
}
