#pragma once
#include "model/SessionState.h"

#include <QString>

// What the files of StatusBarManager share among themselves.
namespace status_bar_detail {
inline bool isHandsFree(StatusBarState::Kind kind) {
    return kind == StatusBarState::Kind::handsFree || kind == StatusBarState::Kind::intentHandsFree;
}
inline const QString kAudioInputChanged = QStringLiteral("AudioInputChanged");
}  // namespace status_bar_detail
