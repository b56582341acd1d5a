#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

struct ToneItem {
    QString key;
    QString label;
    QString description;
};

struct ToneGroup {
    QString key;
    QString label;
    QList<ToneItem> items;
};

// The translation tones offered to the user, grouped. Main thread only.
// This form holds no groups and makes no request; the tone catalogue's fetch,
// cache and built-in groups replace the body of fetchTones() without changing
// its contract.
class ToneService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static ToneService& shared();

    // Refreshes the tones; `done` runs on the main loop when it is finished
    // (whatever the outcome), never inside this call.
    void fetchTones(std::function<void()> done = {});
    const QList<ToneGroup>& toneGroups() const { return toneGroups_; }

private:
    QList<ToneGroup> toneGroups_;
};
