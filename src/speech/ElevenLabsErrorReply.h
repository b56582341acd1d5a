#pragma once
#include <QByteArray>
#include <QString>

// The voice vendor's error body, as the user is shown it: outside input of any
// size and shape, read by itself so it can be exercised alone.
namespace ElevenLabsErrorReply {
// A message longer than this is cut (with "…"): it is shown in the pane and kept in
// the settings, and a faulty vendor may send megabytes.
constexpr qsizetype kMaxMessageLength = 500;

// The string at detail.message, else the string at detail, else "HTTP <status>".
QString message(int status, const QByteArray& body);
}  // namespace ElevenLabsErrorReply
