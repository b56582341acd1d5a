#include "settings/SettingsRow.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
class LabelColumn : public QWidget {
public:
    LabelColumn(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setObjectName(QStringLiteral("rowLabel"));
        setFont(Typography::Style::settingsLabel());
        setFixedWidth(SettingsRow::kLabelWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }
    QSize sizeHint() const override { return {SettingsRow::kLabelWidth, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(WindowParts::bodyTextColor());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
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
    content_ = content ? content : new QWidget();
    content_->setParent(this);
    layout->addWidget(content_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

QString SettingsRow::shownLabel() const { return static_cast<const LabelColumn*>(labelColumn_)->shown(); }
