#include "app/AppDelegate.h"
#include "app/LaunchArguments.h"
#include "app/LocalizationService.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/ProgramQuit.h"
#include "app/Resources.h"
#include "diagnostics/MainThreadGapProbe.h"
#include "diagnostics/TimingLogService.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/QtNetworkPath.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScreenCapture.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/DBusNotifier.h"
#include "platform/linux/DeferredLibrary.h"
#include "platform/linux/NoFeedUpdater.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/PulseSystemVolume.h"
#include "platform/linux/QtSpeechSynthesizer.h"
#include "platform/linux/SphinxSpeechRecognizer.h"
#include "platform/linux/TextCatLanguageIdentifier.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/UnixSignals.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/X11GlobalHotKeys.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/X11PrimarySelection.h"
#include "platform/linux/X11DesktopWatch.h"
#include "platform/linux/XEmbedPanelColors.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/X11WindowActivation.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "platform/linux/XdgLoginItems.h"
#include "platform/linux/LocalSingleInstance.h"
#include "platform/linux/MallocPolicy.h"
#include "platform/linux/X11Session.h"
#include "platform/linux/XdgUrlSchemes.h"
#include "platform/linux/ProcessScriptRunner.h"
#include "platform/linux/VCardFolderContacts.h"

#include "model/DesignTokens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::int64_t kDictationLibrariesDelayMs = 1500;
}

int main(int argc, char** argv) {
    // Before anything else: a sign-in link's token must not stay readable in
    // this process's command line.
    const LaunchArguments::Taken links = LaunchArguments::take(argc, argv);
    // Before the first large buffer: freed large blocks go back to the system.
    MallocPolicy::returnLargeBlocks();
    // Global keys, synthetic input and window identity need X11: say so plainly
    // instead of letting the toolkit abort on a missing display.
    if (const auto problem = X11Session::problem()) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    // Under XWayland the toolkit would pick Wayland; everything here speaks X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // Opt-in (an environment variable): how long the main thread goes without its event loop.
    MainThreadGapProbe* gapProbe = MainThreadGapProbe::startFromEnvironment(&app);
    // URLs the desktop hands over (the sign-in link's "wispertail://auth?token=…").
    QStringList launchUrls = LaunchArguments::restore(QApplication::arguments().mid(1), links);
    const bool relaunching = launchUrls.removeAll(AppDelegate::kRelaunchArgument) > 0;
    QApplication::setApplicationName(QStringLiteral("Wispertail"));
    QApplication::setOrganizationDomain(QStringLiteral("wispertail.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.wispertail.app"));
    // A tray program: closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Windows already open take a new desktop palette (light to dark) with them.
    AppColors::followPaletteChanges();
    initWispertailResources();
    // Before any window or service exists: an alert asked for at any point is shown.
    MessageBoxAlertPresenter::installShared();

    // What the single-instance guard and the tray icon need, and nothing more: the
    // icon is shown before the rest of the platform is made (a second start makes none of it).
    SystemClock clock;
    Defaults defaults(Defaults::standardDirectory());
    Defaults::setShared(&defaults);
    LocalSingleInstance singleInstance;
    Platform platform;
    platform.clock = &clock;
    platform.defaults = &defaults;
    platform.singleInstance = &singleInstance;
    Platform::install(platform);

    AppDelegate delegate(Platform::shared());
    QObject::connect(&delegate, &AppDelegate::quitRequested, &app, [] { ProgramQuit::request(); },
                     Qt::QueuedConnection);
    // From here on a signal ends the program, also while an alert waits for its answer.
    UnixSignals signals_;
    QObject::connect(&signals_, &UnixSignals::terminationRequested, &app, [](int) { ProgramQuit::request(); });
    delegate.setLaunchUrls(launchUrls);
    delegate.setRelaunching(relaunching);
    // Another instance runs: it has the URLs, or the user has been told (or a signal
    // ended the alert). Its alert may still be up: the process ends without tearing it down.
    if (!delegate.claimInstanceAndShowTrayIcon()) {
        std::fflush(stdout);
        std::_Exit(0);
    }

    KeychainSecretStore secrets;
    XdgLoginItems loginItems;
    QtNetworkPath networkPath;
    PulseAudioInput audioInput;
    PulseSystemVolume systemVolume;
    PulseSoundPlayer soundPlayer;
    PulseAudioFilePlayer audioFilePlayer;
    // The live recogniser only tells a dictation's speech detection when speech starts.
    SphinxSpeechRecognizer speechRecognizer(SphinxSpeechRecognizer::kModelDir, nullptr,
                                            SphinxSpeechRecognizer::LiveReports::speechStartOnly);
    SphinxSpeechRecognizer streamingRecognizer;
    TextCatLanguageIdentifier languageIdentifier;
    X11Workspace workspace;
    X11WindowActivation windowActivation;
    X11DesktopWatch desktopWatch;
    XEmbedPanelColors panelColors;
    LinuxPermissions permissions(audioInput);
    SyntheticKeyMarks keyMarks(clock);
    X11KeyEventSource keyEventSource(keyMarks);
    XTestInputSynthesizer inputSynthesizer(keyMarks);
    X11GlobalHotKeys globalHotKeys;
    X11PrimarySelection primarySelection;
    AtSpiAccessibility accessibility;
    QtScreenCapture screenCapture;
    QtScreenGeometry screenGeometry;
    DBusNotifier notifier;
    QtPasteboard pasteboard;
    TesseractTextRecognizer textRecognizer;
    QtSpeechSynthesizer speechSynthesizer;
    NoFeedUpdater updater;
    XdgUrlSchemes urlSchemes;
    ProcessScriptRunner scriptRunner;
    VCardFolderContacts contacts(&defaults);

    platform.secrets = &secrets;
    platform.loginItems = &loginItems;
    platform.networkPath = &networkPath;
    platform.audioInput = &audioInput;
    platform.systemVolume = &systemVolume;
    platform.soundPlayer = &soundPlayer;
    platform.speechRecognizer = &speechRecognizer;
    platform.streamingRecognizer = &streamingRecognizer;
    platform.workspace = &workspace;
    platform.permissions = &permissions;
    platform.keyEventSource = &keyEventSource;
    platform.inputSynthesizer = &inputSynthesizer;
    platform.globalHotKeys = &globalHotKeys;
    platform.primarySelection = &primarySelection;
    platform.accessibility = &accessibility;
    platform.screenCapture = &screenCapture;
    platform.screenGeometry = &screenGeometry;
    platform.notifier = &notifier;
    platform.windowActivation = &windowActivation;
    platform.desktopWatch = &desktopWatch;
    platform.panelColors = &panelColors;
    platform.audioFilePlayer = &audioFilePlayer;
    platform.languageIdentifier = &languageIdentifier;
    platform.makeSpeechRecognizer = [] { return std::make_unique<SphinxSpeechRecognizer>(); };
    platform.pasteboard = &pasteboard;
    platform.textRecognizer = &textRecognizer;
    platform.speechSynthesizer = &speechSynthesizer;
    platform.updater = &updater;
    platform.urlSchemes = &urlSchemes;
    platform.scriptRunner = &scriptRunner;
    platform.contacts = &contacts;
    // The delegate holds the installed platform: from here on it is the whole one.
    Platform::install(platform);

    // The instance is claimed and the icon up: the rest of start-up runs once the event
    // loop has turned (a timer, so the loop serves the display and its posted work first),
    // so that no stretch of it holds the main thread beyond a turn's length.
    // Beside it, on workers, and not before the tray icon is up (a worker beside the
    // synchronous start takes the memory map the main thread needs): the interface's string
    // table, parsed by the time the status item asks for it, and the keyring's library.
    clock.singleShot(0, &delegate, [&delegate] {
        LocalizationService::prefetchSharedTable();
        deferred_libraries::openKeyringLibraryInBackground();
        delegate.applicationDidFinishLaunching();
    });
    QObject::connect(&app, &QApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // The libraries a dictation needs, loaded once start-up is through (not beside
    // it: loading holds the loader and the memory map the start-up also needs).
    // The font list goes with them: the first text the overlay measures (in the first
    // dictation) would read it from fontconfig on the main thread.
    clock.singleShot(kDictationLibrariesDelayMs, &app, [] {
        deferred_libraries::openDictationLibrariesInBackground();
        (void)QtConcurrent::run([] { QFontDatabase::families(); });
    });
    // A signal that came while the start waited (a relaunch's wait) has already asked to quit.
    const int code = ProgramQuit::requested() ? ProgramQuit::exitCode() : app.exec();
    if (gapProbe) gapProbe->finish();
    defaults.synchronize();
    TimingLogService::shared().flush();
    singleInstance.close();
    // The services live until exit and some keep threads over the platform
    // objects above: end the process here rather than tear those down beneath them.
    std::fflush(stdout);
    std::_Exit(code);
}
