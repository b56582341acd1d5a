#pragma once
#include "actions/ActionResponse.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Filling an action's script with parameter values. All pure functions.
//
// In shell scripts a value becomes script text only in the body of a here-document
// with a quoted delimiter, where nothing expands, and only when no line of it can end
// that body. Everywhere else a placeholder becomes a reference to a variable of its
// own ("${WISPERTAIL_VALUE_1}", ...) written for the lexical state at that spot, and
// the value travels in that environment variable (ScriptRunner::valueVariable).
// Whatever the value holds (quotes, `$(...)`, backquotes, `;`, line breaks) it stays
// data, and set, shift or a function's arguments cannot move it. Where the state at a
// placeholder is not certain, or the value would be a command's name, a pattern or
// program text, or the script runs text as code anywhere, the script is refused
// rather than filled.
namespace ActionTemplates {
using ParameterMap = QMap<QString, QString>;

struct FilledScript {
    QString text;
    QStringList values;     // the values of the referenced variables, in order; shell only
    QString refusal;        // why the shell script must not run, for the user; text and arguments are then empty
    friend bool operator==(const FilledScript&, const FilledScript&) = default;
};

// How values are written: by the lower-cased execution type; anything other than
// "shell", "applescript" and "nsworkspace" (the success message) writes them as they are.
FilledScript substitute(const QString& templateText, const ParameterMap& parameters, const QString& executionType);
// The plain form: every value as it is.
QString substitutePlain(const QString& templateText, const ParameterMap& parameters);

// The names `action` fills: its parameter list (required, optional and defined
// names) and the {{name}} placeholders of its script and success message. A reply
// may name anything; only these are written into the script, so a {name} that is
// script text (an awk block, a { ...; } group) stays as it is.
QSet<QString> declaredParameters(const Action& action);
// The values the definitions of `action` take from the dictated text.
ParameterMap extractParameters(const QString& text, const Action& action);
// Adds `query` from the first search item of `url` when the script wants one.
ParameterMap normalizeParameters(const ParameterMap& parameters, const QString& script);
// The three source items appended to a web address, keeping any already present;
// a mailto: address is left as it is.
QString appendSourceParameters(const QString& address);
// A mailto: address read as RFC 6068 has it: the recipients up to the first '?',
// then name=value fields separated by '&'. Only the to, cc, bcc, subject and body
// fields are kept (names compared without case after percent-decoding), and no
// fragment: mail programs take other fields such as attach= as files to attach.
// The recipients, and the values of to, cc and bcc, must be lists of addresses in
// their encoded form; subject and body are decoded and encoded again, so that no
// ';', '?' or '=' of theirs can start a field in a program that splits at it.
// Any other address is returned as it is.
struct MailFields {
    QString address;      // the address to open; empty when refused
    QString refusal;      // why it is not opened; empty when it is
    QStringList dropped;  // the fields (and fragment) left out, as written
};
MailFields mailFieldsOnly(const QString& address);

// UTF-8 bytes, the unreserved characters of RFC 3986 kept, every other byte %XX.
QString percentEncode(const QString& text);
// %XX sequences decoded as UTF-8; none when a sequence is broken or the bytes are not UTF-8.
std::optional<QString> percentDecode(const QString& text);
// Typographic quotation marks become straight ones.
QString straightenQuotes(QString text);
// ["a": "1", "b": "2"], as the log shows a map.
QString describe(const ParameterMap& parameters);

// A structured command ("ACTION:slug:name=value&..." or "SEARCH_ACTION:...").
struct StructuredCommand {
    QString slug;
    QString parameterString;  // empty when there are none
};
// The command in `text`; none when nothing names a slug.
std::optional<StructuredCommand> parseStructuredCommand(const QString& text);
// name=value pairs joined by '&'; '+' is a space, %XX decoded, a broken value kept as written.
ParameterMap parseCommandParameters(const QString& parameterString);
}  // namespace ActionTemplates
