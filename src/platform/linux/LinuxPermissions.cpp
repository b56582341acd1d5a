/*
 * Answers whether the desktop can serve the microphone, speech model, accessibility and screen
 * capture by asking the sound server, the model folder, D-Bus and the X server at the moment of
 * the call. X11 questions open a connection of their own through connectToDisplay and close it on
 * return, so no display state is kept between probes. The accessibility probe joins an X11 answer
 * with a D-Bus one. Failures come back as values with a text for the user. D-Bus calls block the
 * calling thread until a reply or their timeout.
 */
#include "platform/linux/LinuxPermissions.h"

#include "platform/AudioInput.h"
#include "platform/linux/SphinxModel.h"
#include "platform/linux/SphinxSpeechRecognizer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// xcb would fall back to its built-in default without $DISPLAY; no display means no X11 session.
Connection connectToDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    Connection connection(xcb_connect(nullptr, nullptr));
    // xcb_connect reports a failure through an error state on the object it returns, not through
    // null. Such an object still has to be disconnected, which the owner does on this return.
    if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
    return connection;
}

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");

struct ToolCommand {
    QString program;
    QStringList arguments;
};

// Fixed programs only: nothing from a request, catalogue or setting reaches them.
QList<ToolCommand> commandsFor(SettingsTool tool) {
    switch (tool) {
    case SettingsTool::sound:
        return {{QStringLiteral("pavucontrol"), {}},
                {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}}};
    case SettingsTool::accessibility:
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}}};
    }
    return {};
}
}  // namespace

LinuxPermissions::LinuxPermissions(AudioInput& audio, QString speechModelDir)
    : audio_(audio), speechModelDir_(std::move(speechModelDir)) {}

QString LinuxPermissions::defaultSpeechModelDir() { return SphinxSpeechRecognizer::kModelDir; }

PermissionProbe LinuxPermissions::probeMicrophone() {
    QString error;
    const std::optional<QString> source = audio_.defaultSource(&error);
    // An empty source name counts as no source, the same as no value at all.
    if (source && !source->isEmpty()) return {true, {}, false};
    // An error text means the server could not be asked, which the user must be able to tell from
    // a server that answered without a source.
    if (!error.isEmpty()) return {false, AudioInput::kUnreachableText, false};
    return {false, QStringLiteral("No input source on the sound server"), false};
}

PermissionProbe LinuxPermissions::probeSpeechRecognition(const QString& locale) {
    if (SphinxModel::availableFor(locale, speechModelDir_)) return {true, {}, false};
    // Tells a language that has no model from one whose model is merely not installed, since only
    // the second can be cured by installing something.
    if (!SphinxModel::servesLocale(locale))
        return {false, QStringLiteral("No on-device speech model for ") + locale, false};
    return {false, QStringLiteral("The on-device speech model is not installed"), false};
}

bool LinuxPermissions::displayHasInputExtensions() {
    const Connection connection = connectToDisplay();
    if (!connection) return false;
    xcb_connection_t* c = connection.get();

    // Both questions go out before either answer is awaited.
    static const char kXTest[] = "XTEST";
    const xcb_query_extension_cookie_t xtestCookie = xcb_query_extension(c, std::strlen(kXTest), kXTest);
    // This pointer belongs to the connection's own cache, so unlike the XTEST reply it must not be
    // freed, and it is valid only while the connection lives.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> xtest(
        xcb_query_extension_reply(c, xtestCookie, nullptr), &std::free);
    if (!xtest || !xtest->present || !xinput || !xinput->present) return false;

    // The server answers with the highest version both sides support.
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
    // Version 2.2 is asked for, but a server that answers 2.0 passes as well. A null reply, which
    // is what an X error gives here, counts as no support.
    return version && version->major_version >= 2;
}

std::optional<bool> LinuxPermissions::accessibilityBusEnabled() {
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Get"));
    call << kStatus << kIsEnabled;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    // A timeout or a missing service arrives as an error message, so it becomes "no answer" and
    // not "switched off".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, so the value has to be unwrapped before
    // its type can be checked.
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

PermissionProbe LinuxPermissions::probeAccessibility() {
    const bool extensions = displayHasInputExtensions();
    const std::optional<bool> enabled = accessibilityBusEnabled();
    // The order sets which problem is named when several exist: the display first, then a silent
    // bus, then the switch.
    if (!extensions) return {false, QStringLiteral("No X11 display with the XInput2 and XTest extensions"), false};
    if (!enabled) return {false, QStringLiteral("The accessibility bus does not answer"), false};
    // This is the state enableAccessibilityBus can change: the bus answers and its property reads
    // false.
    if (!*enabled) return {false, QStringLiteral("Assistive technologies are switched off"), true};
    return {true, {}, false};
}

PermissionProbe LinuxPermissions::probeScreenCapture() {
    const PermissionProbe refused{false, QStringLiteral("The screen cannot be captured (an X11 session is needed)"),
                                  false};
    const Connection connection = connectToDisplay();
    if (!connection) return refused;
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return refused;
    // One pixel of the root window is enough to learn whether the screen can be read.
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u), nullptr),
        &std::free);
    // A refused request yields a null reply, and a reply without pixel bytes is treated as a
    // refusal too.
    if (!image || xcb_get_image_data_length(image.get()) <= 0) return refused;
    return {true, {}, false};
}

bool LinuxPermissions::enableAccessibilityBus() {
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Set"));
    // Properties.Set expects the value inside a variant; a bare bool would give the call the wrong
    // signature.
    call << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kEnableTimeoutMs);
    // True means the bus accepted the change. The property is not read back here.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool LinuxPermissions::openSettingsTool(SettingsTool tool) {
    for (const ToolCommand& command : commandsFor(tool)) {
        const QString path = QStandardPaths::findExecutable(command.program);
        // A program that is not installed, or that fails to start, passes the turn to the next
        // one; false means none started.
        if (path.isEmpty()) continue;
        if (QProcess::startDetached(path, command.arguments)) return true;
    }
    return false;
}
