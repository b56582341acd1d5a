/*
 * Sets a label column of fixed width beside a content widget and wraps the label itself.
 * LabelColumn::lines() is the one place where wrapping is decided: the size hint counts its lines,
 * painting draws them and shownLabel() joins them, so height, picture and reported text agree.
 */
#include "settings/SettingsRow.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {
class LabelColumn : public QWidget {
public:
    LabelColumn(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setObjectName(QStringLiteral("rowLabel"));
        setFont(Typography::Style::settingsLabel());
        setFixedWidth(SettingsRow::kLabelWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QStringList lines() const {
        QTextLayout layout(text_, font());
        layout.beginLayout();
        QStringList out;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, because it
            // decides how much text the line takes.
            line.setLineWidth(SettingsRow::kLabelWidth);
            out << text_.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }
    QSize sizeHint() const override {
        // At least one line is counted, so the column never asks for zero height. Two lines at a
        // spacing of 17 ask for 140 by 34.
        return {SettingsRow::kLabelWidth, fontMetrics().lineSpacing() * int(std::max<qsizetype>(1, lines().size()))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(WindowParts::bodyTextColor());
        const QStringList shown = lines();
        const int spacing = fontMetrics().lineSpacing();
        // Centres the block of lines: at height 40 and spacing 16, two lines start at 4 and 20.
        int y = (height() - spacing * int(shown.size())) / 2;
        for (const QString& line : shown) {
            painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += spacing;
        }
    }

private:
    QString text_;
};
}  // namespace

SettingsRow::SettingsRow(const QString& label, QWidget* content, QWidget* parent) : QWidget(parent), label_(label) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    labelColumn_ = new LabelColumn(label, this);
    layout->addWidget(labelColumn_, 0, Qt::AlignVCenter);
    // Null content becomes an empty widget, so the layout has something to hold.
    content_ = content ? content : new QWidget();
    content_->setParent(this);
    layout->addWidget(content_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

QString SettingsRow::shownLabel() const {
    // The cast holds because labelColumn_ is only ever set to a LabelColumn, in the constructor.
    return static_cast<const LabelColumn*>(labelColumn_)->lines().join(QLatin1Char('\n'));
}
