/*
 * Builds the two permission modals and picks between them. routePermissionModal() looks in the
 * request for a PermissionModalContent: if there is one, UnifiedPermissionModal shows its texts
 * and runs its callbacks; otherwise FallbackPermissionModal derives its texts from the modal's id.
 * Both share the header, the buttons and openAddress(). Whichever button is pressed, the path ends
 * in the manager's dismissCurrentModal(), so the modals never close themselves.
 */
#include "notify/PermissionModals.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include "notify/ModalStateManager.h"
#include "notify/PermissionRow.h"
#include "notify/PermissionService.h"
#include "platform/Log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using Type = PermissionService::PermissionType;

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// Returns a row without a parent, which the caller must add to the layout of `owner`; the widgets
// in it already belong to `owner`. The close button comes back through `close` unconnected, so
// each modal decides what it does. The texts take all the stretch, which keeps the button at the
// right edge while the description wraps.
QHBoxLayout* header(QWidget* owner, const QString& icon, const QString& title, const QString& description,
                    QAbstractButton*& close) {
    owner->setWindowTitle(title);  // the sheet that shows it takes it
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(PermissionLook::symbolView(icon, PermissionLook::orange(), 40, owner), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(title, PermissionLook::font(17, QFont::Bold), PermissionLook::primaryText(), owner));
    QLabel* body = label(description, PermissionLook::font(13), PermissionLook::secondaryText(), owner);
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    close = new WindowParts::CloseButton(owner);
    row->addWidget(close, 0, Qt::AlignTop);
    return row;
}

// The look is filled by position, here and in primaryButton(), so a change to the order of its
// fields must be repeated in both.
QAbstractButton* plainButton(const QString& text, QWidget* parent) {
    return new PermissionButton(text,
                                {Qt::transparent, PermissionLook::secondaryText(), QColor(), 6, 4, 6,
                                 PermissionLook::font(13), QString(), false},
                                parent);
}

QAbstractButton* primaryButton(const QString& text, QWidget* parent) {
    return new PermissionButton(text,
                                {PermissionLook::blue(), Qt::white, QColor(), 8, 20, 8,
                                 PermissionLook::font(13, QFont::Medium), QString(), false},
                                parent);
}

// Makes a title from a key: "input_monitoring" becomes "Input Monitoring", and "USB_access"
// becomes "Usb Access". Empty parts are kept, so a double underscore gives two spaces, and an
// empty key stays empty.
QString capitalisedWords(const QString& key) {
    QStringList words = key.split(u'_');
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

void openAddress(PermissionService& service, const std::optional<QString>& address) {
    // The tests run left to right, so the service is asked only about an address that is present
    // and not empty. A refusal by the service ends in the same log line; the caller is not told
    // and goes on to dismiss the modal.
    if (!address || address->isEmpty() || !service.openSettingsAddress(*address))
        Log::line(QStringLiteral("⚠️ Permission modal: nothing to open for ") +
                  (address ? *address : QStringLiteral("no address")));
}
}  // namespace

// The content is moved into content_ first, so everything below must read the member: the
// parameter has been emptied by then.
UnifiedPermissionModal::UnifiedPermissionModal(PermissionModalContent content, PermissionService& service,
                                               ModalStateManager& manager, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), service_(service), manager_(manager) {
    setObjectName(QStringLiteral("UnifiedPermissionModal"));
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    column->addLayout(header(this, content_.iconName, content_.title, content_.description, close_));

    // An alpha of 13 out of 255 is about 5 %, a faint blue tint behind the steps.
    auto* box = new WindowParts::Card(QColor(0, 122, 255, 13), 12, this);
    box->setObjectName(QStringLiteral("instructionsBox"));
    auto* steps = new QVBoxLayout(box);
    steps->setContentsMargins(16, 16, 16, 16);
    steps->setSpacing(12);
    steps->addWidget(label(QStringLiteral("To enable this feature:"), PermissionLook::font(13, QFont::DemiBold),
                           PermissionLook::primaryText(), box));
    // Numbers start at 1 and sit in a column of fixed width, so the wrapped texts line up on the
    // left. With no instructions the box shows just its heading.
    for (int i = 0; i < content_.instructions.size(); ++i) {
        auto* step = new QHBoxLayout();
        step->setSpacing(12);
        QLabel* number = label(QString::number(i + 1) + u'.', PermissionLook::font(14, QFont::Medium),
                               AppColors::blueText(), box);
        number->setFixedWidth(20);
        number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        step->addWidget(number, 0, Qt::AlignTop);
        QLabel* text = label(content_.instructions.at(i), PermissionLook::font(14), PermissionLook::primaryText(), box);
        text->setWordWrap(true);
        step->addWidget(text, 1, Qt::AlignTop);
        steps->addLayout(step);
    }
    column->addWidget(box);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    notNow_ = plainButton(QStringLiteral("Not Now"), this);
    buttons->addWidget(notNow_);
    buttons->addStretch(1);
    // Tests whether an address was given, not whether it has text. Without one the modal offers
    // only ways to decline, and onGrant cannot run.
    if (content_.settingsURL) {
        openSettings_ = primaryButton(QStringLiteral("Open Settings"), this);
        buttons->addWidget(openSettings_);
        connect(openSettings_, &QAbstractButton::clicked, this, &UnifiedPermissionModal::grant);
    }
    column->addLayout(buttons);
    connect(notNow_, &QAbstractButton::clicked, this, &UnifiedPermissionModal::decline);
    connect(close_, &QAbstractButton::clicked, this, &UnifiedPermissionModal::decline);
}

// Serves both "Not Now" and the close button. The callback runs before the dismissal because
// dismissing may take this widget away, and content_ with it; nothing of the object is read
// afterwards.
void UnifiedPermissionModal::decline() {
    if (content_.onDismiss) content_.onDismiss();
    manager_.dismissCurrentModal();
}

// Pressing the button counts as the grant: onGrant runs even if the address could not be opened,
// and the permission's real state is not checked here. Dismissal comes last for the same reason as
// in decline().
void UnifiedPermissionModal::grant() {
    openAddress(service_, content_.settingsURL);
    if (content_.onGrant) content_.onGrant();
    manager_.dismissCurrentModal();
}

// Keys are compared exactly, including case, so "Automation" misses its entry and gets the general
// text. "microphone" gives "Microphone Permission" with the general description and its own
// settings address; "camera" gives "Camera Permission" and an empty address, which the constructor
// below turns into no address.
FallbackPermissionModal::PermissionInfo FallbackPermissionModal::permissionInfo(const QString& key) {
    if (key == u"screen_recording")
        return {QStringLiteral("Screen Recording Permission"),
                QStringLiteral("Required for Screen Intelligence to understand your screen context."),
                QStringLiteral("display"), PermissionService::settingsAddress(Type::screenRecording)};
    if (key == u"automation")
        return {QStringLiteral("Automation Permission"),
                QStringLiteral("Required to detect the active application for context awareness."),
                QStringLiteral("command"), PermissionService::settingsAddress(Type::automation)};
    if (key == u"speech_recognition")
        return {QStringLiteral("Speech Recognition Permission"),
                QStringLiteral("Required to transcribe your speech to text."), QStringLiteral("waveform.circle.fill"),
                PermissionService::settingsAddress(Type::speechRecognition)};
    // The general page of the other platform has no counterpart; the two keys that name a
    // type with a settings tool here open that tool.
    QString address;
    if (key == u"microphone") address = PermissionService::settingsAddress(Type::microphone);
    if (key == u"accessibility") address = PermissionService::settingsAddress(Type::accessibility);
    return {capitalisedWords(key) + QStringLiteral(" Permission"),
            QStringLiteral("This permission is required for the feature to work."), QStringLiteral("lock.circle"),
            address};
}

FallbackPermissionModal::FallbackPermissionModal(QString permissionType, PermissionService& service,
                                                 ModalStateManager& manager, QWidget* parent)
    : QWidget(parent), permissionType_(std::move(permissionType)) {
    setObjectName(QStringLiteral("FallbackPermissionModal"));
    setFixedSize(kWidth, kHeight);
    const PermissionInfo info = permissionInfo(permissionType_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    QAbstractButton* close = nullptr;
    column->addLayout(header(this, info.icon, info.title, info.description, close));
    column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    QAbstractButton* notNow = plainButton(QStringLiteral("Not Now"), this);
    buttons->addWidget(notNow);
    buttons->addStretch(1);
    // Unlike in the other modal this button is built even without an address; pressing it then
    // only logs and dismisses.
    openSettings_ = primaryButton(QStringLiteral("Open Settings"), this);
    buttons->addWidget(openSettings_);
    column->addLayout(buttons);
    // The handlers run long after this constructor has returned, so they hold copies of the
    // pointers and of the address. The manager and the service must outlive the modal.
    ModalStateManager* m = &manager;
    connect(close, &QAbstractButton::clicked, this, [m] { m->dismissCurrentModal(); });
    connect(notNow, &QAbstractButton::clicked, this, [m] { m->dismissCurrentModal(); });
    PermissionService* s = &service;
    const QString address = info.settingsURL;
    connect(openSettings_, &QAbstractButton::clicked, this, [s, m, address] {
        // The empty address becomes an absent one, so the log says "no address" instead of ending
        // in a blank.
        openAddress(*s, address.isEmpty() ? std::nullopt : std::optional<QString>(address));
        m->dismissCurrentModal();
    });
}

// The caller gets a new widget, owned by `parent` if there is one and by the caller otherwise.
QWidget* routePermissionModal(const ModalContext& modal, PermissionService& service, ModalStateManager& manager,
                              QWidget* parent) {
    const QVariant value = modal.request.contextData.value(QStringLiteral("permissionContent"));
    // canConvert() alone would also accept another type with a registered conversion; the second
    // test demands the exact type. A context without the entry gives an invalid value, which fails
    // here and leads to the fallback.
    if (value.canConvert<PermissionModalContent>() && value.metaType() == QMetaType::fromType<PermissionModalContent>()) {
        const PermissionModalContent content = value.value<PermissionModalContent>();
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing UnifiedPermissionModal for: ") +
                  content.permissionType);
        return new UnifiedPermissionModal(content, service, manager, parent);
    }
    QString key = modal.request.modalId;
    // "permission-screen_recording" becomes "screen_recording", the form permissionInfo() compares
    // with. The text is removed wherever it occurs, not just at the front, and an id without it is
    // used as it is.
    key.remove(QStringLiteral("permission-"));
    Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing FallbackPermissionModal for: ") + key);
    return new FallbackPermissionModal(key, service, manager, parent);
}
