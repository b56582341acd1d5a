#pragma once
#include "notify/ModalStateManager.h"

#include <QString>

// Modal requests as the panes make them, and the id of the one shown.
namespace modal_requests {
inline ModalRequest request(const QString& id, ModalPriority priority = ModalPriority::normal,
                            ModalType type = ModalType::help) {
    ModalRequest r;
    r.modalId = id;
    r.modalType = type;
    r.priority = priority;
    r.requesterId = QStringLiteral("TestPane");
    return r;
}

inline QString currentId(const ModalStateManager& modals) {
    return modals.currentModal() ? modals.currentModal()->request.modalId : QString();
}
}  // namespace modal_requests
