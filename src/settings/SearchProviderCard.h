#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

// One choice of the search-provider row: an 80-point tile with the service's logo
// (a magnifying glass when there is none) and its name below; a click chooses it.
class SearchProviderCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 80;

    SearchProviderCard(const QString& name, const QString& logoName, QWidget* parent = nullptr);

    QString name() const { return name_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool hasLogo() const { return !logo_.isNull(); }
    QLabel* nameLabel() const { return nameLabel_; }

    // The logo PNG of that name in the resource bundle's "Assets/searchlogos"; null when
    // it is missing or unreadable.
    static QImage loadLogoImage(const QString& logoName);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
    QImage logo_;
    bool selected_ = false;
    QLabel* nameLabel_ = nullptr;
};
