#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One specialty within a profession; its prompts tune recognition and rewriting.
struct Specialty {
    QString key;
    QString label;
    QString whisperPrompt;
    QString llmPrompt;
    friend bool operator==(const Specialty&, const Specialty&) = default;
};

// One profession of the catalogue. A missing list differs from an empty one.
struct Profession {
    QString key;
    QString label;
    QString whisperPrompt;
    QString llmPrompt;
    std::optional<QStringList> types;
    std::optional<QList<Specialty>> specialties;
    friend bool operator==(const Profession&, const Profession&) = default;
};
