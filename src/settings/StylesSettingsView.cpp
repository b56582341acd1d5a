/*
 * Builds the Styles settings pane: a segmented control that swaps one tab view at a time, the
 * style library with its search, and the dialog that edits or adds a style. The library view holds
 * no styles of its own; it reads them from StyleManager at each rebuild and sends deletes and
 * resets back to it. The dialog saves through the same manager. The manager's stylesChanged signal
 * and the search field both lead to rebuild(), so rows, counts and empty state come from one
 * place. Row handlers refer to a style by its identifier, because row widgets do not outlive a
 * rebuild.
 */
#include "settings/StylesSettingsView.h"

#include "actions/ActionButtons.h"
#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"
#include "catalogs/StyleManager.h"
#include "model/DesignTokens.h"
#include "model/SegmentedControl.h"
#include "platform/Platform.h"
#include "settings/ProcessingPaneParts.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using PaneParts::label;
using PaneParts::text;
namespace W = Typography::FontWeight;

// ---- tabs ----

namespace StylesTabs {
// The order here is the order of the segments, and fromRawValue() finds only tabs listed here.
const QList<StylesTab>& allCases() {
    static const QList<StylesTab> cases{StylesTab::allStyles, StylesTab::modeStyles, StylesTab::appStyles};
    return cases;
}
// These texts serve both for the segment titles and as lookup keys, so changing one changes what
// fromRawValue() accepts.
QString rawValue(StylesTab tab) {
    switch (tab) {
    case StylesTab::allStyles: return QStringLiteral("All Styles");
    case StylesTab::modeStyles: return QStringLiteral("Mode Styles");
    case StylesTab::appStyles: return QStringLiteral("App Styles");
    }
    return {};
}
// The match is exact, case included: "App Styles" gives appStyles, "app styles" gives none.
std::optional<StylesTab> fromRawValue(const QString& raw) {
    for (StylesTab tab : allCases())
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}
}  // namespace StylesTabs

StylesSettingsView::StylesSettingsView(StyleManager* styles, Workspace* workspace, QWidget* parent)
    : QWidget(parent),
      styles_(styles ? styles : &StyleManager::shared()),
      workspace_(workspace ? workspace : Platform::shared().workspace) {
    setObjectName(QStringLiteral("StylesSettingsView"));
    // Its list takes the height the settings window has left, rather than a box of its own height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(20);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    auto* control = new WindowParts::SegmentedControl(this);
    for (StylesTab tab : StylesTabs::allCases()) {
        QPushButton* segment = control->addSegment(text(StylesTabs::rawValue(tab)));
        segment->setChecked(tab == tab_);
        // The enum value is the button's id; the idClicked handler casts it back to a tab.
        segments_->addButton(segment, int(tab));
    }
    bar->addWidget(control);
    bar->addStretch(1);
    column_->addLayout(bar);
    column_->addSpacing(10 - 20 + 20);
    // idClicked comes from a user's click, not from setChecked(), so selectTab() can check the
    // button without being called again.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { selectTab(StylesTab(id)); });
    view_ = new AllStylesView(styles_, this);
    column_->addWidget(view_, 1);
}

QAbstractButton* StylesSettingsView::segment(StylesTab tab) const { return segments_->button(int(tab)); }

// Choosing the tab already shown also makes its view anew. The old view is deleted at once, so
// this must not be called from code running inside that view.
void StylesSettingsView::selectTab(StylesTab tab) {
    tab_ = tab;
    segments_->button(int(tab))->setChecked(true);
    // The old view goes with its search text and open sheets.
    delete view_;
    switch (tab) {
    case StylesTab::allStyles: view_ = new AllStylesView(styles_, this); break;
    case StylesTab::modeStyles: view_ = new ModeStylesView(styles_, this); break;
    case StylesTab::appStyles: view_ = new AppStylesView(styles_, workspace_, this); break;
    }
    // A deleted widget leaves the layout by itself, so the new view takes the same place below the
    // bar, again with the stretch.
    column_->addWidget(view_, 1);
    // A child made after its parent is on screen starts hidden.
    view_->show();
}

// ---- library ----

namespace {
// A style row: name and badges, two lines of instruction, edit and delete.
class StyleRow : public PaneParts::Card {
public:
    StyleRow(const Style& style, QWidget* parent) : PaneParts::Card(parent, 12, 12, 8) {
        // shownRows() finds the rows by this prefix and reads the name behind it.
        setObjectName(QStringLiteral("styleRow:") + style.name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        name = label(style.name, 13, W::medium, AppColors::primaryText(), this);
        head->addWidget(name);
        if (style.isProcessingDefault)
            head->addWidget(new PaneParts::Badge(text("Processing"), PaneParts::accent(), 0.2, this, 10));
        if (style.isTranslationDefault)
            head->addWidget(new PaneParts::Badge(text("Translation"), AppColors::purple(), 0.2, this, 10));
        head->addStretch(1);
        texts->addLayout(head);
        // Left empty until resizeEvent() knows the width and can cut full_ to two lines.
        instruction = label(QString(), 11, W::regular, AppColors::secondaryText(), this);
        instruction->setWordWrap(true);
        full_ = style.instruction;
        texts->addWidget(instruction);
        row->addLayout(texts, 1);
        edit = new SymbolButton(QStringLiteral("pencil"), 14, AppColors::primaryText(), this);
        edit->setToolTip(text("Edit Style"));
        trash = new SymbolButton(QStringLiteral("trash"), 14, AppColors::red(), this);
        trash->setToolTip(text("Delete Style"));
        row->addSpacing(8);
        row->addWidget(edit, 0, Qt::AlignVCenter);
        row->addSpacing(12);
        row->addWidget(trash, 0, Qt::AlignVCenter);
    }
    QLabel* name = nullptr;
    QLabel* instruction = nullptr;
    SymbolButton* edit = nullptr;
    SymbolButton* trash = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        PaneParts::Card::resizeEvent(event);
        // At most two lines; the rest gives way to an ellipsis.
        const QFontMetrics m(instruction->font());
        // Before the layout has settled the label can be almost without width, which would make
        // the measured height meaningless; 40 is the floor for measuring.
        const int width = std::max(40, instruction->width());
        QString shown = full_;
        if (m.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, full_).height() > 2 * m.lineSpacing()) {
            // Each pass drops a twentieth of what is left, at least one character: 400 goes to
            // 380, 361, 343. Long texts so need few measurements, at the price of sometimes
            // cutting a little more than necessary. The step of at least 1 brings the loop to its
            // end at 0 even if nothing fits.
            int cut = int(full_.size());
            while (cut > 0 && m.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                             full_.left(cut) + QStringLiteral("…"))
                                      .height() > 2 * m.lineSpacing())
                cut -= std::max(1, cut / 20);
            shown = full_.left(cut).trimmed() + QStringLiteral("…");
        }
        // Setting the text can bring a new layout and another resize; leaving an equal text alone
        // ends that round.
        if (instruction->text() != shown) instruction->setText(shown);
    }

private:
    // The whole instruction, kept so that a wider row can show more of it again.
    QString full_;
};
}  // namespace

// The search may occur anywhere in the name or the instruction. An empty search matches every
// style, so rebuild() needs no separate case for it.
bool AllStylesView::matches(const Style& style, const QString& search) {
    if (search.isEmpty()) return true;
    return style.name.contains(search, Qt::CaseInsensitive) || style.instruction.contains(search, Qt::CaseInsensitive);
}

AllStylesView::AllStylesView(StyleManager* styles, QWidget* parent) : QWidget(parent), styles_(styles) {
    setObjectName(QStringLiteral("AllStylesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* searchCard = new PaneParts::Card(this, 8, 8, 8);
    QColor border = AppColors::secondaryText();
    border.setAlphaF(0.2);
    searchCard->setBorder(border);
    auto* searchRow = new QHBoxLayout(searchCard);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(new PaneParts::SymbolMark(QStringLiteral("magnifyingglass"), 14, AppColors::secondaryText(), searchCard));
    search_ = new QLineEdit(searchCard);
    search_->setFrame(false);
    search_->setPlaceholderText(text("Search styles..."));
    search_->setFont(Typography::font(13));
    searchRow->addWidget(search_, 1);
    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, AppColors::secondaryText(), searchCard);
    connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    searchRow->addWidget(clear_);
    column->addWidget(searchCard);

    auto* counts = new QHBoxLayout();
    count_ = label(QString(), 10, W::regular, AppColors::secondaryText(), this);
    found_ = label(QString(), 10, W::regular, AppColors::secondaryText(), this);
    counts->addWidget(count_);
    counts->addStretch(1);
    counts->addWidget(found_);
    column->addLayout(counts);

    auto* emptyCard = new PaneParts::Card(this);
    empty_ = emptyCard;
    empty_->setMinimumHeight(100);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(emptyCard->inset());
    emptyColumn->setSpacing(10);
    emptyColumn->addWidget(new PaneParts::SymbolMark(QStringLiteral("wand.and.stars"), 28, AppColors::secondaryText(), empty_), 0,
                           Qt::AlignHCenter);
    emptyColumn->addWidget(label(text("No styles found"), 13, W::regular, AppColors::secondaryText(), empty_), 0,
                           Qt::AlignHCenter);
    auto* load = new QPushButton(text("Load Defaults"), empty_);
    load->setFont(Typography::font(13));
    loadDefaults_ = load;
    // The list is not touched here; it follows through stylesChanged.
    connect(load, &QPushButton::clicked, this, [this] { styles_->resetToDefaults(); });
    emptyColumn->addWidget(load, 0, Qt::AlignHCenter);
    column->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Low enough that the pane fits the smallest window without a second scroll bar.
    scroll->setMinimumHeight(120);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ = new QWidget(scroll);
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(1, 0, 1, 0);
    listColumn_->setSpacing(12);
    scroll->setWidget(list_);
    scroll_ = scroll;
    column->addWidget(scroll_, 1);

    auto* addFlat = new QPushButton(text("Add New Style"), this);
    addFlat->setFlat(true);
    addFlat->setFont(Typography::font(13));
    addFlat->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill"), 14, PaneParts::accent()));
    AppColors::setTextColor(addFlat, AppColors::blueText());
    add_ = addFlat;
    column->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QAbstractButton::clicked, this, &AllStylesView::addStyle);
    auto* reset = new QPushButton(text("Reset to Defaults"), this);
    reset->setFlat(true);
    reset->setFont(Typography::font(11));
    AppColors::setTextColor(reset, AppColors::secondaryText());
    reset_ = reset;
    connect(reset, &QPushButton::clicked, this, [this] { styles_->resetToDefaults(); });
    column->addWidget(reset_, 0, Qt::AlignLeft);

    // Connected last, and rebuild() then run once by hand, because it writes to the labels, the
    // list and the empty card made above.
    connect(search_, &QLineEdit::textChanged, this, &AllStylesView::rebuild);
    connect(styles_, &StyleManager::stylesChanged, this, &AllStylesView::rebuild);
    rebuild();
}

// Looks through the live widgets: rebuild() detaches old sections from list_ at once, so those
// still waiting to be freed are not found.
QStringList AllStylesView::shownSections() const {
    QStringList out;
    for (QLabel* l : list_->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) out << l->text();
    return out;
}

QStringList AllStylesView::shownRows() const {
    QStringList out;
    // mid(9) drops the nine characters of "styleRow:".
    for (QWidget* w : list_->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("styleRow:"))) out << w->objectName().mid(9);
    return out;
}

void AllStylesView::rebuild() {
    const QString search = search_->text();
    const QList<Style>& all = styles_->styles();
    qsizetype found = 0;
    for (const Style& s : all)
        if (matches(s, search)) ++found;
    // The placeholder is replaced by hand, as QString::arg() only knows the %1 form; with the text
    // as written here, 12 styles give "Styles Count: 12".
    count_->setText(text("Styles Count: %lld").replace(QStringLiteral("%lld"), QString::number(all.size())));
    found_->setText(text("Found: %lld").replace(QStringLiteral("%lld"), QString::number(found)));
    found_->setVisible(!search.isEmpty());
    clear_->setVisible(!search.isEmpty());
    // Depends on the library, not on the search: a search without a hit shows an empty list and a
    // found count of 0, not the offer to load defaults.
    empty_->setVisible(all.isEmpty());
    scroll_->setVisible(!all.isEmpty());
    // Rows are few (a library holds tens of styles): rebuilt whole on each change.
    // A row's trash button deletes a style, which rebuilds from inside its click:
    // old rows leave the list now and are freed once the click is over.
    while (QLayoutItem* item = listColumn_->takeAt(0)) {
        // The stretch added at the end of each rebuild is an item without a widget.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the item but does not free the widget in it, so the two are disposed
        // of separately.
        delete item;
    }
    for (const auto& group : styles_->groupedStyles()) {
        QList<Style> shown;
        for (const Style& s : group.second)
            if (matches(s, search)) shown << s;
        if (shown.isEmpty()) continue;
        auto* section = new QWidget(list_);
        auto* c = new QVBoxLayout(section);
        c->setContentsMargins(0, 8, 0, 0);
        c->setSpacing(8);
        QLabel* title = label(PaneParts::styleGroupTitle(group.first), 13, W::semibold, AppColors::secondaryText(), section);
        title->setObjectName(QStringLiteral("sectionTitle"));
        title->setContentsMargins(4, 0, 0, 0);
        c->addWidget(title);
        for (const Style& s : shown) {
            auto* row = new StyleRow(s, section);
            // The handlers keep the identifier, since s belongs to a local list that is gone when
            // the click comes. The style is looked up again then, so the editor opens on its
            // current content.
            const QUuid id = s.id;
            connect(row->edit, &QAbstractButton::clicked, this, [this, id] { editStyle(id); });
            connect(row->trash, &QAbstractButton::clicked, this, [this, id] { deleteStyle(id); });
            c->addWidget(row);
        }
        listColumn_->addWidget(section);
        section->show();
    }
    // Takes the height left over, so that a few sections stay at the top.
    listColumn_->addStretch(1);
}

// An identifier no longer in the library opens nothing. The editor gets its own copy of the style.
void AllStylesView::editStyle(const QUuid& id) {
    for (const Style& s : styles_->styles())
        if (s.id == id) return openEditor(s);
}

void AllStylesView::deleteStyle(const QUuid& id) {
    // A copy: deleting replaces the list the loop would still be reading.
    std::optional<Style> found;
    for (const Style& s : styles_->styles())
        if (s.id == id) found = s;
    if (found) styles_->deleteStyle(*found);
}

void AllStylesView::addStyle() { openEditor(std::nullopt); }

// One sheet at a time: editor_ is a QPointer, so it falls back to null when the closed dialog is
// deleted, and the next call can open again. Without WA_DeleteOnClose the dialog would only be
// hidden, and editor_ would block later calls.
void AllStylesView::openEditor(const std::optional<Style>& style) {
    if (editor_) return;
    editor_ = new StyleEditView(styles_, style, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->setWindowModality(Qt::WindowModal);
    editor_->show();
}

// ---- editor ----

StyleEditView::StyleEditView(StyleManager* styles, std::optional<Style> style, QWidget* parent)
    : QDialog(parent), styles_(styles), style_(std::move(style)) {
    setObjectName(QStringLiteral("StyleEditView"));
    // style_ decides the mode for good: if set, the dialog edits that copy; if empty, it adds a
    // style.
    const QString title = style_ ? text("Edit Style") : text("Add New Style");
    SheetWindow::apply(this, title);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    title_ = label(title, 15, W::semibold, AppColors::primaryText(), this);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    auto* form = new QVBoxLayout();
    form->setSpacing(12);
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(label(text("Name"), 13, W::regular, AppColors::primaryText(), this));
    name_ = new QLineEdit(this);
    name_->setFont(Typography::font(13));
    nameRow->addWidget(name_, 1);
    form->addLayout(nameRow);
    form->addWidget(label(text("Instruction"), 11, W::regular, AppColors::secondaryText(), this));
    instruction_ = new QPlainTextEdit(this);
    instruction_->setFont(Typography::font(13));
    instruction_->setFixedHeight(100);
    form->addWidget(instruction_);
    column->addLayout(form);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(text("Cancel"), this);
    save_ = new QPushButton(text("Save"), this);
    cancel_->setFont(Typography::font(13));
    save_->setFont(Typography::font(13));
    // Return in the name field presses Save; in the instruction it starts a new line.
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    // Filled in before the signals are connected; update() then runs once for the starting state,
    // which leaves Save disabled for a new style.
    if (style_) {
        name_->setText(style_->name);
        instruction_->setPlainText(style_->instruction);
    }
    auto update = [this] { save_->setEnabled(!name_->text().isEmpty() && !instruction_->toPlainText().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, update);
    connect(instruction_, &QPlainTextEdit::textChanged, this, update);
    update();
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
    connect(save_, &QPushButton::clicked, this, &StyleEditView::save);
}

// Callable without the button, so the test behind its enabled state is repeated. If either text is
// empty, nothing is written and the dialog stays open.
void StyleEditView::save() {
    if (name_->text().isEmpty() || instruction_->toPlainText().isEmpty()) return;
    if (style_) {
        // A copy of the whole style, so that its identifier and default marks go along unchanged
        // and only the two texts differ.
        Style edited = *style_;
        edited.name = name_->text();
        edited.instruction = instruction_->toPlainText();
        styles_->updateStyle(edited);
    } else {
        styles_->addStyle(name_->text(), instruction_->toPlainText());
    }
    // Closes the dialog once the manager has been told; WA_DeleteOnClose, set in openEditor(),
    // then frees it.
    accept();
}
