/*
 * Reads the personal context from the defaults, one string per key, and holds a copy that is
 * announced when replaced. Nothing here writes to the defaults, so saving is up to the caller.
 */
#include "model/ContextSettings.h"

#include "platform/Defaults.h"

ContextSettings ContextSettings::load(const Defaults& d) {
    ContextSettings s;
    s.name = d.stringOr(kNameKey);
    s.email = d.stringOr(kEmailKey);
    s.phoneNumber = d.stringOr(kPhoneNumberKey);
    s.meetingLink = d.stringOr(kMeetingLinkKey);
    s.address = d.stringOr(kAddressKey);
    s.googleMap = d.stringOr(kGoogleMapKey);
    s.miscellaneous = d.stringOr(kMiscellaneousKey);
    return s;
}

ContextSettings ContextSettings::load() { return load(Defaults::shared()); }

bool ContextSettings::hasContent() const {
    return !name.isEmpty() || !email.isEmpty() || !phoneNumber.isEmpty() || !meetingLink.isEmpty() ||
           !address.isEmpty() || !googleMap.isEmpty() || !miscellaneous.isEmpty();
}

// A null `defaults` means the shared store; either is read once, here.
ContextManager::ContextManager(Defaults* defaults, QObject* parent)
    : QObject(parent), settings_(ContextSettings::load(defaults ? *defaults : Defaults::shared())) {}

ContextManager& ContextManager::shared() {
    static ContextManager* instance = new ContextManager();
    return *instance;
}

// Stored before the signal, so a slot calling settings() sees the new value. Assigning equal
// settings still emits.
void ContextManager::setSettings(const ContextSettings& settings) {
    settings_ = settings;
    emit settingsChanged(settings_);
}
