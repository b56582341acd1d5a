#pragma once
#include <QString>

// A secret (token, key, password). It has no conversion to text and no stream
// operator, so it cannot reach a log line by accident; code that must send it
// asks for reveal() explicitly.
class Secret {
public:
    Secret() = default;
    explicit Secret(QString value) : value_(std::move(value)) {}

    const QString& reveal() const { return value_; }
    bool isEmpty() const { return value_.isEmpty(); }
    qsizetype length() const { return value_.size(); }
    // What a log may say about it.
    QString describe() const { return QStringLiteral("<secret, %1 chars>").arg(value_.size()); }

    friend bool operator==(const Secret& a, const Secret& b) { return a.value_ == b.value_; }

private:
    QString value_;
};
