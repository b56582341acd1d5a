#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QWidget>
#include <functional>

class HistoryRetry;
class QLabel;
class QPushButton;
namespace HistoryViewParts {
class SymbolButton;
}

// One record in the history window's list: its mode, age, text and duration. A click
// selects it; the cross deletes it at once. A failed record with its recording offers
// "Retry", which sends the recording again and shows the error under the card when
// that fails too.
class HistoryItemCard : public QWidget {
    Q_OBJECT
public:
    HistoryItemCard(const TranscriptionHistoryItem& item, HistoryRetry& retry, QWidget* parent = nullptr);

    void setItem(const TranscriptionHistoryItem& item);
    void setSelected(bool selected);
    void setNow(const QDateTime& now);
    const TranscriptionHistoryItem& item() const { return item_; }
    bool isSelected() const { return selected_; }
    bool isRetrying() const { return isRetrying_; }
    // The text under the card after a failed retry; empty when none.
    QString retryError() const;

    std::function<void()> onSelect;
    std::function<void()> onDelete;

    QPushButton* retryButton() const { return retry_; }
    HistoryViewParts::SymbolButton* deleteButton() const { return delete_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* textLabel() const { return text_; }
    // A failed record's own error message.
    QLabel* failureLabel() const { return failure_; }
    QWidget* spinner() const { return spinner_; }
    QLabel* retriesLabel() const { return retries_; }

    void startRetry();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    TranscriptionHistoryItem item_;
    HistoryRetry& retryService_;
    bool selected_ = false;
    bool isRetrying_ = false;
    QDateTime now_;
    QLabel* mode_ = nullptr;
    QLabel* age_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* retries_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* spinner_ = nullptr;
    HistoryViewParts::SymbolButton* delete_ = nullptr;
};
