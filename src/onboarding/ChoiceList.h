#pragma once
#include <QFrame>
#include <QStringList>

class QLineEdit;
class QListWidget;

// The profile pickers' list: a popup with a search field over a list of bounded
// height, so a long list (every region) scrolls instead of filling the screen in
// columns, and its texts show as they are ("Bosnia & Herzegovina", no mnemonics).
class ChoiceList : public QFrame {
    Q_OBJECT
public:
    static constexpr int kListHeight = 280;

    ChoiceList(const QStringList& options, const QString& current, QWidget* parent = nullptr);
    // Opens under `anchor`, at least as wide as it.
    void popUpBelow(QWidget* anchor);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The options the search leaves, in their order.
    QStringList shownOptions() const;

signals:
    void chosen(const QString& option);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filter(const QString& text);
    void choose(int row);

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};
