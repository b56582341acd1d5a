#pragma once
#include <QString>
#include <functional>

class Secret;

// One line per event on standard output, as the program's messages give them
// ("✅ ...", "⚠️ ..."). Only text goes in: a Secret does not convert to text, and
// other applications' text should be logged with Log::lengthOf().
namespace Log {
void line(const QString& text);
// Deleted so that a secret never compiles into a log line.
void line(const Secret&) = delete;

// "<N chars>" for text that must not be shown.
QString lengthOf(const QString& privateText);

// Tests capture the lines; nullptr restores standard output.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);
}  // namespace Log
