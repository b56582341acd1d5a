#pragma once
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <optional>

// The physical key that started a dictation. Its wire form is rawValue(); no code
// parses a wire string back into a key.
class KeyUsed {
public:
    enum class Kind {
        functionKey,
        rightOptionKey,
        leftControlKey,
        rightControlKey,
        rightCommandKey,
        rightShiftKey,
        leftOptionKey,
        leftCommandKey,
        leftShiftKey,
        menu,
        custom,
    };

    KeyUsed(Kind kind = Kind::functionKey) : kind_(kind) {}  // NOLINT: enum-like value
    static KeyUsed custom(QString name) {
        KeyUsed key(Kind::custom);
        key.name_ = std::move(name);
        return key;
    }

    Kind kind() const { return kind_; }
    const QString& customName() const { return name_; }

    QString rawValue() const;
    QString displayName() const;
    // The identifier of the case ("functionKey", "custom", ...).
    QString caseName() const;

    // {"functionKey":{}} or {"custom":{"_0":"F13"}}.
    QJsonObject encode() const;
    struct DecodeResult;
    static DecodeResult decode(const QJsonObject& object);

    friend bool operator==(const KeyUsed& a, const KeyUsed& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::custom || a.name_ == b.name_);
    }
    friend bool operator!=(const KeyUsed& a, const KeyUsed& b) { return !(a == b); }

private:
    Kind kind_;
    QString name_;
};

struct KeyUsed::DecodeResult {
    std::optional<KeyUsed> key;
    QString error;  // the decoder's message when key is empty
};

inline size_t qHash(const KeyUsed& key, size_t seed = 0) {
    return key.kind() == KeyUsed::Kind::custom ? qHashMulti(seed, int(key.kind()), key.customName())
                                               : qHashMulti(seed, int(key.kind()));
}

template <>
struct std::hash<KeyUsed> {
    size_t operator()(const KeyUsed& key) const noexcept { return qHash(key); }
};
