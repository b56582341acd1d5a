#pragma once
// The process-wide services the program's own panes reach, made once on a store and a
// clock that last as long as the test process. A test that opens the settings window
// with the program's wiring builds real panes; made there, these services would keep
// that test's temporary store after it is gone. Their requests go to a closed port.
#include "account/AboutService.h"
#include "account/VersionService.h"
#include "app/LocalizationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "history/TranscriptionHistoryManager.h"
#include "catalogs/ProfessionService.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "settings/GeneralSettingsActions.h"
#include "support/ManualClock.h"
#include "transcription/ServiceEndpoints.h"

#include <QTemporaryDir>

inline void makeLastingPaneServices() {
    static QTemporaryDir folder;
    static Defaults lasting(folder.path());
    static ManualClock clock;
    lasting.set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:9"));
    const Platform before = Platform::shared();
    Platform withLasting = before;
    withLasting.clock = &clock;
    withLasting.defaults = &lasting;
    Platform::install(withLasting);
    Defaults::setShared(&lasting);
    LanguageMapper::shared();
    LanguageService::shared();
    TranscriptionHistoryManager::shared();
    ProfessionService::shared();
    LocalizationService::shared();
    OnboardingVideoService::shared();
    GeneralSettingsActions::shared();
    AboutService::shared();
    VersionService::shared();
    Defaults::setShared(nullptr);
    Platform::install(before);
}
