#include "platform/linux/LinuxPermissions.h"

#include "platform/AudioInput.h"
#include "platform/linux/SphinxModel.h"
#include "platform/linux/SphinxSpeechRecognizer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
}  // namespace

LinuxPermissions::LinuxPermissions(AudioInput& audio, QString speechModelDir)
    : audio_(audio), speechModelDir_(std::move(speechModelDir)) {}

QString LinuxPermissions::defaultSpeechModelDir() { return SphinxSpeechRecognizer::kModelDir; }

bool LinuxPermissions::microphoneAvailable() {
    QString error;
    const std::optional<QString> source = audio_.defaultSource(&error);
    return source && !source->isEmpty();
}

bool LinuxPermissions::speechRecognitionAvailable(const QString& locale) {
    return SphinxModel::availableFor(locale, speechModelDir_);
}

bool LinuxPermissions::accessibilityAvailable() {
    // xcb would fall back to its built-in default without $DISPLAY; no display means no X11 session.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get())) return false;
    xcb_connection_t* c = connection.get();

    // Both questions go out before either answer is awaited.
    static const char kXTest[] = "XTEST";
    const xcb_query_extension_cookie_t xtestCookie = xcb_query_extension(c, std::strlen(kXTest), kXTest);
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> xtest(
        xcb_query_extension_reply(c, xtestCookie, nullptr), &std::free);
    if (!xtest || !xtest->present || !xinput || !xinput->present) return false;

    // The server answers with the highest version both sides support.
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
    return version && version->major_version >= 2;
}
