#pragma once
#include <QObject>
#include <QString>

class Defaults;

// The user's personal context, one settings key per field.
struct ContextSettings {
    QString name;
    QString email;
    QString phoneNumber;
    QString meetingLink;
    QString address;
    QString googleMap;
    QString miscellaneous;

    static inline const QString kNameKey = QStringLiteral("context_name");
    static inline const QString kEmailKey = QStringLiteral("context_email");
    static inline const QString kPhoneNumberKey = QStringLiteral("context_phone_number");
    static inline const QString kMeetingLinkKey = QStringLiteral("context_meeting_link");
    static inline const QString kAddressKey = QStringLiteral("context_address");
    static inline const QString kGoogleMapKey = QStringLiteral("context_google_map");
    static inline const QString kMiscellaneousKey = QStringLiteral("context_miscellaneous");

    static ContextSettings load(const Defaults& defaults);
    static ContextSettings load();
    // A field holding only spaces counts as content.
    bool hasContent() const;

    friend bool operator==(const ContextSettings&, const ContextSettings&) = default;
};

// Publishes the current personal context. It does not watch the keys: whoever
// writes them assigns the new value here.
class ContextManager : public QObject {
    Q_OBJECT
public:
    explicit ContextManager(Defaults* defaults = nullptr, QObject* parent = nullptr);
    static ContextManager& shared();

    const ContextSettings& settings() const { return settings_; }
    void setSettings(const ContextSettings& settings);

signals:
    void settingsChanged(const ContextSettings& settings);

private:
    ContextSettings settings_;
};
