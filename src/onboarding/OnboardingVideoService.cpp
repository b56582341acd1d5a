/*
 * Fetches the onboarding content over HTTP, keeps the last reply that decoded, and answers the
 * screens' questions from it or from built-in slides. A fetch sets the loading flag, sends the
 * request, decodes the body through OnboardingVideoCatalog and ends in finish(), whichever way it
 * went. Failures set only the error message, so content loaded earlier stays usable. Listeners
 * follow through changed(), emitted when a fetch starts, when it ends and when content is set
 * directly.
 */
#include "onboarding/OnboardingVideoService.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

// Zero and negative timeouts both fall back to kTimeoutMs. Null collaborators are stored as null
// and resolved at each use.
OnboardingVideoService::OnboardingVideoService(Defaults* defaults, HttpSession* session, QObject* parent,
                                               int timeoutMs)
    : QObject(parent), defaults_(defaults), session_(session), timeoutMs_(timeoutMs > 0 ? timeoutMs : kTimeoutMs) {}

// Created at the first call and not deleted, so no destructor of it runs during program exit.
OnboardingVideoService& OnboardingVideoService::shared() {
    static OnboardingVideoService* instance = new OnboardingVideoService;
    return *instance;
}

// A held reply with `success` false counts as no data here, though getSlide() and the other
// getters still read from it.
bool OnboardingVideoService::hasData() const { return videosData_ && videosData_->success; }

std::optional<OnboardingSlide> OnboardingVideoService::getSlide(int number) const {
    if (!videosData_) return std::nullopt;
    const OnboardingVideos& v = videosData_->onboardingVideos;
    switch (number) {
    case 1: return v.slide1;
    case 2: return v.slide2;
    case 3: return v.slide3;
    default: return std::nullopt;
    }
}

std::optional<FinalSlide> OnboardingVideoService::getFinalSlide() const {
    if (!videosData_) return std::nullopt;
    return videosData_->onboardingVideos.finalSlide;
}

// None both when nothing is loaded and when the held content has no config, which setVideosData()
// allows.
std::optional<VideoConfig> OnboardingVideoService::getVideoConfig() const {
    if (!videosData_) return std::nullopt;
    return videosData_->meta.videoConfig;
}

// The video fields are the same for every number; only 1 and 2 add texts. Slide 3, or an unknown
// number, gets just the video title, address and thumbnail.
OnboardingSlide OnboardingVideoService::getFallbackSlide(int number, const Defaults* defaults) {
    OnboardingSlide s;
    s.videoTitle = QStringLiteral("Watch Demo");
    s.videoUrl = ServiceEndpoints::apiUrl(defaults ? *defaults : Defaults::shared(), kFallbackVideoPath).toString();
    s.videoThumbnailUrl = kBundledThumbnailUrl;
    if (number == 1) {
        s.title = QStringLiteral("Welcome to Wispertail");
        s.subtitle = QStringLiteral("Turn your speech into text by holding a key and speaking.");
        s.buttonTitle = QStringLiteral("Start Now");
    } else if (number == 2) {
        s.linkTitle = QStringLiteral("Get your API key here");
    }
    return s;
}

FinalSlide OnboardingVideoService::getFallbackFinalSlide() {
    FinalSlide s;
    s.title = QStringLiteral("You're All Set!");
    s.buttonTitle = QStringLiteral("Start Using Wispertail");
    s.welcomeMessage = QStringLiteral("Congratulations! You have successfully completed the setup process. Wispertail "
                                      "is now ready to help you convert speech to text quickly and efficiently.");
    return s;
}

// The choice is made per slide, not per member: a service slide without a title is returned as it
// is, and its gaps are not filled from the built-in one. A missing slide falls back even when
// `success` is true.
OnboardingSlide OnboardingVideoService::slideForDisplay(int number) const {
    if (hasData())
        if (std::optional<OnboardingSlide> slide = getSlide(number)) {
            Log::line(QStringLiteral("📱 Using API data for slide %1").arg(number));
            return *slide;
        }
    Log::line(QStringLiteral("📱 Using fallback data for slide %1").arg(number));
    return getFallbackSlide(number, defaults_);
}

// An entry whose members could not all be read still counts as held: the pane
// offers its help, which then shows the built-in text.
bool OnboardingVideoService::hasActionsVideo() const {
    if (!videosData_) return false;
    return videosData_->onboardingVideos.actionsSupport ||
           videosData_->onboardingVideos.raw.value(QStringLiteral("actions_support")).isObject();
}

std::optional<ActionsVideo> OnboardingVideoService::actionsVideo() const {
    if (!videosData_) return std::nullopt;
    return videosData_->onboardingVideos.actionsSupport;
}

// Leaves the loading flag and error message alone, and passing none unloads the content.
void OnboardingVideoService::setVideosData(std::optional<OnboardingVideosResponse> data) {
    videosData_ = std::move(data);
    emit changed();
}

// Expects content or error message to be set already. The flag is cleared and listeners told
// before `done` runs, so `done` sees the finished state and may start another fetch.
void OnboardingVideoService::finish(const std::function<void()>& done) {
    isLoading_ = false;
    emit changed();
    if (done) done();
}

// Held content stays readable while the new request runs; only the previous error is dropped.
void OnboardingVideoService::fetchOnboardingVideos(std::function<void()> done) {
    isLoading_ = true;
    errorMessage_.reset();
    emit changed();
    const Defaults& defaults = defaults_ ? *defaults_ : Defaults::shared();
    const QUrl url = ServiceEndpoints::apiUrl(defaults, kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        errorMessage_ = QStringLiteral("Invalid API URL");
        // Queued so that `done` does not run inside the caller's own call, even for an address
        // rejected at once. With `this` as context the call is dropped if the service is deleted
        // first.
        QMetaObject::invokeMethod(this, [this, done] { finish(done); }, Qt::QueuedConnection);
        return;
    }
    Log::line(QStringLiteral("🎬 Fetching onboarding videos from: ") + url.toString());
    // Public content: nothing that identifies the user or the program goes with it.
    HttpRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs_;
    request.headers << qMakePair(QByteArray("Accept"), QByteArray("application/json"));
    HttpSession& session = session_ ? *session_ : HttpSession::systemShared();
    session.send(request, this, [this, done](const HttpResponse& response) {
        // Only logs and sets the message; each branch that uses it must still call finish() and
        // return.
        auto fail = [this](const NetworkFailure& failure) {
            const NetworkErrorType type = NetworkErrorHandler::classifyError(failure);
            Log::line(QStringLiteral("❌ Network: ") + NetworkErrorHandler::getErrorTypeDescription(type) +
                      QStringLiteral(": ") + failure.description);
            errorMessage_ = QStringLiteral("Failed to load videos: ") +
                            NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::network);
        };
        if (!response.isHttp()) {
            // A response that is not HTTP may come without a failure record; a general transport
            // failure then stands in, so there is always something to classify.
            fail(response.failure.value_or(NetworkFailure::ofTransport(NetworkFailure::Transport::other)));
            finish(done);
            return;
        }
        Log::line(QStringLiteral("🌐 API Response Status: %1").arg(response.status));
        // Anything but exactly 200 is an error, other success codes such as 204 included, and its
        // body is not decoded.
        if (response.status != 200) {
            errorMessage_ = QStringLiteral("API Error: %1").arg(response.status);
            finish(done);
            return;
        }
        OnboardingVideoCatalog::Decoded decoded = OnboardingVideoCatalog::decode(response.body);
        if (!decoded.response) {
            // Not a status: classified as an unknown error carrying the decoder's words.
            NetworkFailure failure;
            failure.domain = NetworkFailure::Domain::status;
            failure.description = decoded.error;
            fail(failure);
            finish(done);
            return;
        }
        // The content is in place before finish() emits changed(), so listeners already read the
        // new reply.
        videosData_ = std::move(decoded.response);
        Log::line(QStringLiteral("✅ Successfully loaded onboarding videos"));
        Log::line(QStringLiteral("🎥 Offline transcription video available: ") +
                  (videosData_->onboardingVideos.offlineTranscriptionDownload ? QStringLiteral("true")
                                                                              : QStringLiteral("false")));
        finish(done);
    });
}
