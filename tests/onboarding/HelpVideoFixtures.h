/*
 * Supplies tests of the help modals with catalogue content, widget lookups and a wired set of
 * services. The small builders make single videos and a configuration, content() joins them into a
 * response, and the lookups find what a widget would show. HelpRig owns the services and deps()
 * hands out plain pointers to them, so a rig has to outlive everything built from its
 * dependencies.
 */
#pragma once
// Help-video content and a rig for the help modals: a private video service and
// modal queue, a fake desktop to open videos in, and a session of its own.
#include "LocalService.h"
#include "notify/ModalStateManager.h"
#include "onboarding/HelpVideoThumbnail.h"
#include "onboarding/OnboardingVideoService.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace help_fixtures {

// Thumbnails by default at a closed port of this machine: nothing leaves it, and
// the fetch fails at once.
inline DictionaryVideo dictionaryVideo(const QString& title = QStringLiteral("Dictionary Help"),
                                       std::optional<QString> content = std::nullopt,
                                       const QString& videoUrl = QStringLiteral("https://videos.example.org/dictionary"),
                                       const QString& thumbnailUrl = QStringLiteral("http://127.0.0.1:1/d.png")) {
    DictionaryVideo v;
    // Fixed, and different from the default title, so a test can tell which of the two a widget
    // shows.
    v.videoTitle = QStringLiteral("Build your personal dictionary");
    v.videoThumbnailUrl = thumbnailUrl;
    v.videoUrl = videoUrl;
    v.title = title;
    v.content = std::move(content);
    return v;
}

// Both texts are present by default, unlike the dictionary video's content; pass nullopt to leave
// one out.
inline ActionsVideo actionsVideo(std::optional<QString> content = QStringLiteral("Say a trigger phrase in intent mode."),
                                 std::optional<QString> buttonTitle = QStringLiteral("Start Using Actions"),
                                 const QString& videoUrl = QStringLiteral("https://videos.example.org/actions"),
                                 const QString& thumbnailUrl = QStringLiteral("http://127.0.0.1:1/a.png")) {
    ActionsVideo v;
    v.videoTitle = QStringLiteral("Run commands with your voice");
    v.videoThumbnailUrl = thumbnailUrl;
    v.videoUrl = videoUrl;
    v.title = QStringLiteral("Voice Actions");
    v.content = std::move(content);
    v.buttonTitle = std::move(buttonTitle);
    return v;
}

// Sizes the thumbnail must not follow.
inline VideoConfig videoConfig(int cornerRadius = 12) {
    VideoConfig c;
    c.defaultWidth = 640;
    c.defaultHeight = 360;
    c.cornerRadius = cornerRadius;
    c.shadow.color = QStringLiteral("#33000000");
    c.shadow.opacity = 0.2;
    c.shadow.radius = 10;
    c.shadow.x = -3;
    c.shadow.y = 4;
    return c;
}

// A nullopt leaves that part of the response empty. The configuration is filled in unless nullopt
// is passed for it explicitly.
inline OnboardingVideosResponse content(std::optional<DictionaryVideo> dictionary, std::optional<ActionsVideo> actions,
                                        std::optional<VideoConfig> config = videoConfig()) {
    OnboardingVideosResponse r;
    r.success = true;
    r.onboardingVideos.dictionarySupport = std::move(dictionary);
    r.onboardingVideos.actionsSupport = std::move(actions);
    r.meta.videoConfig = std::move(config);
    return r;
}

inline QStringList visibleLabelTexts(QWidget* widget) {
    QStringList texts;
    // isVisibleTo() asks whether the label would show if widget were shown, so this also works on
    // a widget that is not on screen. Labels inside a hidden parent are left out.
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

// The text must match exactly, and the first match wins. The result is null when there is no such
// button or it is hidden.
inline QAbstractButton* buttonTitled(QWidget* widget, const QString& title) {
    for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
        if (b->text() == title && b->isVisibleTo(widget)) return b;
    return nullptr;
}

struct HelpRig {
    HelpRig() {
        // The cache is cleared through a static call and does not belong to a rig, so an image
        // from an earlier test could otherwise still be in it.
        HelpVideoThumbnail::clearCache();
        platform().workspace = &workspace;
        Platform::install(env.platform);
    }
    Platform& platform() { return env.platform; }

    HelpVideoDependencies deps() {
        HelpVideoDependencies d;
        d.videos = &videos;
        d.modals = &modals;
        d.workspace = &workspace;
        d.session = &session;
        return d;
    }
    // A help request shown at once, and one waiting behind it.
    void showWithOneWaiting(const QString& id) {
        // Relies on an empty queue: the first request is then shown and the second waits. The id
        // passed in should differ from next-help-1, or currentId() cannot tell the two apart.
        for (const QString& i : {id, QStringLiteral("next-help-1")}) {
            ModalRequest r;
            r.modalId = i;
            r.modalType = ModalType::help;
            modals.requestModal(r);
        }
    }
    // Empty when no modal is current, so a test can compare it directly without a null check.
    QString currentId() const { return modals.currentModal() ? modals.currentModal()->request.modalId : QString(); }

    // The catalogue as the stand-in serves it, fetched over a real socket.
    bool loadFromStandIn(localservice::LocalService& standIn) {
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, standIn.baseUrl());
        bool done = false;
        videos.fetchOnboardingVideos([&done] { done = true; });
        // The callback carries no result, so success is judged by the data: a fetch that ends
        // without any gives false, as does one still running after 10 seconds.
        return QTest::qWaitFor([&] { return done; }, 10000) && videos.videosData().has_value();
    }

    // videos is built from env's defaults and the session, so both have to be declared before it;
    // they are then also destroyed after it.
    TestEnvironment env;
    FakeWorkspace workspace;
    HttpSession session{HttpSession::systemConfiguration()};
    ModalStateManager modals;
    OnboardingVideoService videos{env.defaults.get(), &session};
};

}  // namespace help_fixtures
