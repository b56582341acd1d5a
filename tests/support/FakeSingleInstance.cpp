/*
 * Counts claims and records forwarded lines, answering both from preset fields.
 */
#include "support/FakeSingleInstance.h"

SingleInstance::Claim FakeSingleInstance::claim() {
    ++claimCount;
    return claimResult;
}

bool FakeSingleInstance::forward(const QString& message) {
    forwarded << message;
    return forwardResult;
}
