#pragma once
#include <QString>
#include <optional>

// How an action's stored execution type and script read on screen. The stored
// values stay as they are; a web-address action reads as what it opens.
class ActionTypeText {
public:
    // The row's badge: "OPEN" for a web address, else the type in capitals.
    static QString badge(const QString& executionType);
    // The type in words: "Web Address", "Shell Script", "AppleScript"; an unknown type as stored.
    static QString name(const QString& executionType);
    // The address a web-address script opens, in either stored form (a literal
    // address, or a base address the spoken query is appended to); none when
    // the script has neither form.
    static std::optional<QString> openedAddress(const QString& script);
    // The line that tells what the action does: "Opens <address>" for a web
    // address that can be read, else the script itself.
    static QString detailLine(const QString& executionType, const QString& script);
};
