/*
 * Builds a fixed-size dialog that lays out one action as a header and a scrolling column of titled
 * sections. sectionTitles() decides which sections exist and in what order, and the constructor
 * walks that list, using each title both as the heading and as the key that picks the content
 * widget. The optional fields of the action are tested only in sectionTitles(), so the two must
 * stay in step. Everything is built once from the stored copy of the action.
 */
#include "actions/ActionDetailsModal.h"

#include "actions/ActionButtons.h"
#include "actions/ActionTypeText.h"
#include "actions/ActionPainting.h"
#include "app/SheetWindow.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ActionPainting;

namespace {
// Gives a style sheet colour with alpha as a fraction, ignoring the colour's own alpha:
// systemPurple() at 0.10 becomes rgba(175,82,222,0.1).
QString rgba(const QColor& c, qreal alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
// Plain text format keeps markup in an action's texts from being rendered, so they appear as
// written. The same colour serves twice: at a tenth of full opacity as the background, and through
// accentText for the words.
QLabel* box(const QString& text, const QColor& color, bool mono, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setFont(mono ? Typography::monospaced(12) : Typography::font(13));
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 8px; }").arg(rgba(color, 0.10)));
    AppColors::setTextColor(l, AppColors::accentText(color));
    return l;
}
// Both the parameters and their required list may be absent, and an empty list counts as none, so
// no heading appears above an empty box.
bool hasRequired(const Action& a) { return a.parameters && a.parameters->required && !a.parameters->required->isEmpty(); }
}  // namespace

QStringList ActionDetailsModal::sectionTitles(const Action& a) {
    QStringList t = {QStringLiteral("Description"), QStringLiteral("Trigger"), QStringLiteral("Execution Type")};
    if (hasRequired(a)) t << QStringLiteral("Parameters");
    t << QStringLiteral("Script");
    // Presence decides here, not content: a message that is set but empty still gets its section.
    if (a.successMessage) t << QStringLiteral("Success Message");
    if (a.errorFallback) t << QStringLiteral("Error Fallback");
    return t;
}

// The argument is moved into action_, so the body has to read action_ from here on.
ActionDetailsModal::ActionDetailsModal(Action action, QWidget* parent) : QDialog(parent), action_(std::move(action)) {
    setObjectName(QStringLiteral("actionDetailsModal"));
    SheetWindow::apply(this, action_.name);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    // A grey tint over whatever window colour the palette has.
    header->setObjectName(QStringLiteral("detailsHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the tint is not applied again to the title and button
    // inside it.
    header->setStyleSheet(QStringLiteral("#detailsHeader { background: rgba(142,142,147,0.10); }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    auto* title = new QLabel(action_.name, header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(uiFont(17, QFont::Bold));
    headerRow->addWidget(title, 1);
    auto* close = new WindowParts::CloseButton(header);
    close->setObjectName(QStringLiteral("detailsClose"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    root->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, which is what lets the description wrap instead
    // of running past the edge with the horizontal bar off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(20);
    const QStringList titles = sectionTitles(action_);
    // The titles are compared as strings below. A title added to sectionTitles() needs its own
    // branch, because the last else takes whatever is left and dereferences errorFallback.
    for (const QString& t : titles) {
        auto* section = new QVBoxLayout();
        section->setSpacing(8);
        auto* heading = new QLabel(t, body);
        heading->setFont(uiFont(13, QFont::DemiBold));
        section->addWidget(heading);
        QWidget* content = nullptr;
        if (t == QLatin1String("Description")) {
            auto* l = new QLabel(action_.description, body);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, AppColors::secondaryText());
            l->setPalette(lp);
            content = l;
        } else if (t == QLatin1String("Trigger")) {
            content = box(action_.trigger, systemBlue(), true, body);
        } else if (t == QLatin1String("Execution Type")) {
            content = box(ActionTypeText::name(action_.executionType), systemPurple(), true, body);
        } else if (t == QLatin1String("Parameters")) {
            QString lines = QStringLiteral("Required:");
            // Dereferencing without a check relies on hasRequired() having admitted this title.
            // Names a and b give three lines: the heading, then one bullet each.
            for (const QString& name : *action_.parameters->required) lines += QStringLiteral("\n• ") + name;
            auto* l = box(lines, systemOrange(), true, body);
            l->setObjectName(QStringLiteral("detailsParameters"));
            l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            content = l;
        } else if (t == QLatin1String("Script")) {
            // The script box does not wrap. Its own scroll area, at most 100 pixels high, lets
            // long lines scroll sideways and keeps a long script from pushing the later sections
            // far down.
            auto* strip = new QScrollArea(body);
            strip->setFrameShape(QFrame::NoFrame);
            strip->setMaximumHeight(100);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            QLabel* l = box(ActionTypeText::detailLine(action_.executionType, action_.script), systemGreen(), true, strip);
            l->setObjectName(QStringLiteral("detailsScript"));
            strip->setWidget(l);
            strip->setWidgetResizable(true);
            strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
            content = strip;
        } else if (t == QLatin1String("Success Message")) {
            content = box(*action_.successMessage, systemGreen(), false, body);
        } else {
            content = box(*action_.errorFallback, systemRed(), false, body);
        }
        // Left alignment keeps a box at the width of its text, so a short trigger gets a short
        // coloured box rather than a full-width bar.
        section->addWidget(content, 0, Qt::AlignLeft);
        // These take the column's width; a wrapped description held to its hint would be cut off.
        if (t == QLatin1String("Description") || t == QLatin1String("Parameters") || t == QLatin1String("Script"))
            section->setAlignment(content, {});
        column->addLayout(section);
        // The test goes by title, not position: seven sections including Error Fallback give six
        // dividers, the four fixed ones alone give four.
        if (t != QLatin1String("Error Fallback")) {
            auto* line = new QFrame(body);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setStyleSheet(QStringLiteral("color: rgba(142,142,147,0.35);"));
            column->addWidget(line);
            ++dividers_;
        }
    }
    // The stretch takes up spare height, so the sections of a short action stay together at the
    // top.
    column->addStretch(1);
    // QScrollArea wants the widget's layout in place before setWidget(), so this comes after the
    // column is filled.
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
}
