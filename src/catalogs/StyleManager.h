#pragma once
#include "catalogs/StyleCatalogue.h"
#include "model/ProcessingMode.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;
class UserSettingsService;

// The user's writing styles, the per-application rules and the quick-style
// switches; stored in the settings, mirrored to the service, refreshed from the
// service's catalogue. Main thread only.
class StyleManager : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Defaults* defaults = nullptr;
        HttpSession* session = nullptr;          // the plain shared session
        UserSettingsService* settings = nullptr;  // the pushes; none: nothing is pushed
        bool fetchOnCreation = true;
    };

    static inline const QString stylesKey = QStringLiteral("SavedStyles");
    static inline const QString appRulesKey = QStringLiteral("SavedAppTranslationRules");
    static inline const QString quickStyleKey = QStringLiteral("QuickStyleEnabled");
    static inline const QString processingQuickStyleKey = QStringLiteral("ProcessingQuickStyleEnabled");
    static inline const QString translationQuickStyleKey = QStringLiteral("TranslationQuickStyleEnabled");
    static inline const QString transcriptionQuickStyleKey = QStringLiteral("TranscriptionQuickStyleEnabled");

    // Without dependencies: lists in memory only, nothing stored, fetched or pushed.
    explicit StyleManager(QObject* parent = nullptr);
    // Loads the stored lists and switches, then starts a catalogue refresh.
    explicit StyleManager(Dependencies dependencies, QObject* parent = nullptr);
    static StyleManager& shared();

    static QList<Style> builtInStyles();  // fresh identifiers at every call

    const QList<Style>& styles() const { return styles_; }
    const QList<AppTranslationRule>& appRules() const { return rules_; }
    // Replaces both lists and stores them; no push.
    void setStyles(QList<Style> styles, QList<AppTranslationRule> rules = {});

    // The application's rule first (every mode, whatever the switches), then,
    // when the switches allow, the mode's default style.
    std::optional<Style> resolveStyle(const std::optional<QString>& forBundleID, ProcessingMode mode) const;

    // By category ("Custom" for none, last), each sorted by name.
    QList<QPair<QString, QList<Style>>> groupedStyles() const;

    void addStyle(const QString& name, const QString& instruction);
    void updateStyle(const Style& style);
    void deleteStyle(const Style& style);
    void resetToDefaults();
    void addAppRule(const QString& appName, const QString& bundleID, const QUuid& styleID);
    void removeAppRule(const QUuid& id);

    void setProcessingDefault(const Style& style);
    void setTranslationDefault(const Style& style);
    void setTranscriptionDefault(const std::optional<Style>& style);
    std::optional<Style> getProcessingDefaultStyle() const;
    std::optional<Style> getTranslationDefaultStyle() const;
    std::optional<Style> getTranscriptionDefaultStyle() const;
    QUuid processingDefaultStyleId() const;
    void setProcessingDefaultStyleId(const QUuid& id);
    QUuid translationDefaultStyleId() const;
    void setTranslationDefaultStyleId(const QUuid& id);
    std::optional<QUuid> transcriptionDefaultStyleId() const;
    void setTranscriptionDefaultStyleId(const std::optional<QUuid>& id);

    // Changing a switch stores nothing; saveSettings() stores the four and pushes.
    bool isQuickStyleEnabled() const { return quick_; }
    bool isProcessingQuickStyleEnabled() const { return processingQuick_; }
    bool isTranslationQuickStyleEnabled() const { return translationQuick_; }
    bool isTranscriptionQuickStyleEnabled() const { return transcriptionQuick_; }
    void setQuickStyleEnabled(bool on) { quick_ = on; }
    void setProcessingQuickStyleEnabled(bool on) { processingQuick_ = on; }
    void setTranslationQuickStyleEnabled(bool on) { translationQuick_ = on; }
    void setTranscriptionQuickStyleEnabled(bool on) { transcriptionQuick_ = on; }
    void saveSettings();
    // Whether the processing switch has been stored (an absent one reads as the master's value).
    bool hasStoredProcessingQuickStyle() const;

    void saveStyles();
    void saveAppRules();

    // The catalogue refresh. `done` runs once isLoading is false again, never inside the call.
    void fetchStylesAsync(std::function<void()> done = {});
    bool isLoading() const { return isLoading_; }

    // The merge of a decoded catalogue into `styles` (exposed for tests).
    using CatalogueGroup = StyleCatalogueGroup;
    // None when the body is not the catalogue's shape.
    static std::optional<QList<CatalogueGroup>> decodeCatalogue(const QByteArray& body, QString* error = nullptr);
    void mergeCatalogue(QList<CatalogueGroup> groups);

signals:
    void stylesChanged();
    void appRulesChanged();
    void isLoadingChanged(bool loading);

private:
    void loadStyles();
    void loadAppRules();
    void loadSettings();
    // One push per lane at a time; changes made meanwhile go in one more push of the latest state.
    struct PushLane {
        bool busy = false;   // queued or in flight
        bool again = false;  // a change came while busy
    };
    void syncStylesToServer();
    void syncAppRulesToServer();
    void requestPush(PushLane& lane, void (StyleManager::*send)());
    void sendLibrary();
    void sendAppRules();
    void finishPush(PushLane& lane, void (StyleManager::*send)());
    void publishStyles(QList<Style> styles);
    void setLoading(bool loading);
    void finishFetch(std::function<void()> done);

    // The process-wide instance asks for the installed settings at each use.
    Defaults* defaults() const;
    bool followInstalled_ = false;
    Dependencies d_;
    QList<Style> styles_;
    QList<AppTranslationRule> rules_;
    bool quick_ = false;
    bool processingQuick_ = false;
    bool translationQuick_ = false;
    bool transcriptionQuick_ = false;
    bool isLoading_ = false;
    PushLane libraryLane_;
    PushLane rulesLane_;
};
