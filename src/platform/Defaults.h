#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

// The user-defaults domain of the program. Values keep their type (boolean,
// integer, floating point, text, data, arrays, dictionaries), so "absent",
// "false" and "a text that is not a boolean" stay apart.
//
// Stored as readable JSON in <directory>/<domain>.json, each value tagged with its
// type. Values larger than kLargeValueBytes live in a file of their own under
// <directory>/<domain>.values/, so a big value (the history) is rewritten only when
// it changes and small writes stay cheap. Every file is replaced atomically.
// Registered defaults are volatile: read back, never written.
class Defaults : public QObject {
    Q_OBJECT
public:
    static constexpr int kLargeValueBytes = 16 * 1024;
    static inline const QString kDomain = QStringLiteral("com.wispertail.app");

    explicit Defaults(QString directory, QString domain = kDomain, QObject* parent = nullptr);
    ~Defaults() override;

    // The process-wide instance, installed by the program at start.
    static Defaults& shared();
    static void setShared(Defaults* defaults);
    // <XDG config>/Wispertail
    static QString standardDirectory();

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;        // stored or registered
    bool containsStored(const QString& key) const;  // stored only
    QStringList storedKeys() const;

    // Strict typed reads: nullopt when absent or of another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;      // integers only
    std::optional<double> doubleValue(const QString& key) const;   // integers or reals
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Reads with a fallback for "absent or of another type".
    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    qint64 intOr(const QString& key, qint64 fallback) const { return intValue(key).value_or(fallback); }
    double doubleOr(const QString& key, double fallback) const { return doubleValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback = {}) const {
        return stringValue(key).value_or(fallback);
    }

    // Accepts bool, integers, double, QString, QByteArray, QVariantList, QVariantMap
    // (nested of the same). Other types are refused (returns false, nothing stored).
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void registerDefaults(const QVariantMap& values);

    // Writes pending changes now. Changes are otherwise written on the next turn
    // of the event loop and at destruction.
    bool synchronize();
    QString filePath() const { return mainFile_; }
    QString lastError() const;

    static bool isStorable(const QVariant& value);

signals:
    void valueChanged(const QString& key);

private:
    void load();
    void scheduleWrite();
    QString largeValuePath(const QString& key) const;

    mutable QReadWriteLock lock_;
    QString directory_;
    QString domain_;
    QString mainFile_;
    QString valuesDir_;
    QHash<QString, QVariant> stored_;
    QHash<QString, QVariant> registered_;
    // Entries this version cannot decode: written back as they were until replaced.
    QHash<QString, QJsonValue> undecoded_;
    QSet<QString> dirtyLarge_;    // large values to (re)write
    QSet<QString> largeOnDisk_;   // keys whose value lives in its own file
    bool dirtyMain_ = false;
    bool writeScheduled_ = false;
    QString lastError_;
};
