/*
 * Stacks a title label over a card and places the given content inside that card. The constructor
 * does all the work, and the title is kept only in the label, from which title() reads it back.
 */
#include "settings/SettingsSection.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// The card: the palette's control background under rounded corners, in the shared look.
class Card : public WindowParts::Card {
public:
    explicit Card(QWidget* parent) : WindowParts::Card(parent, SettingsSection::kCornerRadius, 1.0) {}
};

QFont headlineFont() {
    QFont font = Typography::Style::settingsLabel();
    font.setWeight(QFont::DemiBold);
    return font;
}
}  // namespace

SettingsSection::SettingsSection(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    title_->setFont(headlineFont());
    // Without this QLabel would guess the format, and a title containing tags could be drawn as
    // rich text.
    title_->setTextFormat(Qt::PlainText);
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, WindowParts::bodyTextColor());
    title_->setPalette(titlePalette);
    layout->addWidget(title_);

    card_ = new Card(this);
    card_->setObjectName(QStringLiteral("sectionCard"));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    cardLayout->setSpacing(0);
    // Null content becomes an empty widget. The parent is the card, not the section, so the
    // content is laid out within the card's padding and destroyed with it.
    content_ = content ? content : new QWidget();
    content_->setParent(card_);
    cardLayout->addWidget(content_);
    layout->addWidget(card_);
}

QString SettingsSection::title() const { return title_->text(); }
