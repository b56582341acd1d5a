/*
 * Reads and writes the clipboard and counts its changes. Writes wrap their formats in an OwnData
 * object and go through install(); an empty snapshot instead releases the clipboard. Reads take
 * one of three ways: straight from our own OwnData, through the X11 reader when another client
 * owns the selection, or through QClipboard on other platforms. X11 reads made before the event
 * loop runs again form a burst that shares a deadline, the owner's target list and the note that
 * the owner is silent.
 */
#include "platform/linux/QtPasteboard.h"

#include "platform/Log.h"
#include "platform/linux/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

namespace {
// Null while no application object exists, so callers check the result before using it.
QClipboard* clipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

// X targets that are the plain text in one encoding or another.
bool isTextTarget(const QString& target) {
    static const QSet<QString> names{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                                     QStringLiteral("TEXT"), QStringLiteral("COMPOUND_TEXT")};
    return names.contains(target);
}

// Drops protocol targets and duplicates and keeps the order of first appearance.
QStringList dataFormats(const QStringList& formats) {
    QStringList out;
    for (const QString& f : formats)
        if (!QtPasteboard::isProtocolTarget(f) && !out.contains(f)) out << f;
    return out;
}
}  // namespace

// Data the program put on the clipboard. Counts the requests of other clients:
// Qt's X11 plugin asks retrieveData() whenever one converts the selection.
class QtPasteboard::OwnData final : public QMimeData {
public:
    // Qt owns and deletes this object, so the counter and the flag are held by shared pointers:
    // the pasteboard can still read the count after the object is gone, and neither side depends
    // on the other's lifetime.
    explicit OwnData(std::shared_ptr<Shared> shared)
        : requests(std::make_shared<std::atomic<int>>(0)), shared_(std::move(shared)) {}
    std::shared_ptr<std::atomic<int>> requests;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (!shared_->readingInProcess) ++*requests;
        return QMimeData::retrieveData(type, preferred);
    }

private:
    std::shared_ptr<Shared> shared_;
};

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    // Without a reader, types() and data() fall back to QClipboard for foreign data.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) reader_ = std::make_unique<X11SelectionReader>();
    if (QClipboard* board = clipboard()) {
        connect(board, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard) return;
            // Our own writes count once each; echoes about them arrive later and do not.
            if (writing_ || !ownData()) ++changeCount_;
        });
    }
}

QtPasteboard::~QtPasteboard() = default;

bool QtPasteboard::isProtocolTarget(const QString& target) {
    static const QSet<QString> names{
        QStringLiteral("TARGETS"),     QStringLiteral("TIMESTAMP"),      QStringLiteral("MULTIPLE"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"),        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("INCR"),       QStringLiteral("ATOM"),
        QStringLiteral("ATOM_PAIR"),   QStringLiteral("LENGTH"),         QStringLiteral("LIST_LENGTH"),
        QStringLiteral("HOST_NAME"),   QStringLiteral("USER"),           QStringLiteral("CLIENT_WINDOW"),
        QStringLiteral("PROCESS"),     QStringLiteral("TASK"),           QStringLiteral("OWNER_OS"),
        QStringLiteral("NAME"),        QStringLiteral("CLASS"),          QStringLiteral("FILE_NAME"),
        QStringLiteral("CLIPBOARD_MANAGER"),
    };
    return target.isEmpty() || names.contains(target);
}

// Own and foreign data are told apart by the C++ type alone. Null means another owner, an empty
// clipboard or no application.
const QtPasteboard::OwnData* QtPasteboard::ownData() const {
    QClipboard* board = clipboard();
    return board ? dynamic_cast<const OwnData*>(board->mimeData(QClipboard::Clipboard)) : nullptr;
}

// Takes ownership of the data: Qt gets it, or it is deleted here when there is no clipboard.
void QtPasteboard::install(OwnData* data) {
    QClipboard* board = clipboard();
    if (!board) {
        delete data;
        return;
    }
    requests_ = data->requests;
    // Qt may raise changed() during the call or only later. In the first case the handler counts
    // the write, because writing_ is set; in the second the check after the call does. Either way
    // a count of 7 becomes 8.
    const qint64 before = changeCount_;
    writing_ = true;
    board->setMimeData(data, QClipboard::Clipboard);
    writing_ = false;
    if (changeCount_ == before) ++changeCount_;
}

// The first read of a burst clears what was learned about the owner and starts the budget; later
// reads get the same deadline. If the first takes 700 ms of the 1000, 300 are left for the rest.
// The queued call ends the burst once control is back in the event loop.
QDeadlineTimer QtPasteboard::readDeadline() {
    if (!readingBurst_) {
        // All reads until the event loop runs again share one budget (one snapshot).
        readingBurst_ = true;
        ownerSilent_ = false;
        foreignTargets_.clear();
        burstDeadline_ = QDeadlineTimer(kReadBudgetMs);
        QMetaObject::invokeMethod(this, [this] { readingBurst_ = false; }, Qt::QueuedConnection);
    }
    return burstDeadline_;
}

// Logs once per burst. While the flag is set, further foreign reads return at once without asking
// the owner again.
void QtPasteboard::ownerDidNotAnswer() {
    if (!ownerSilent_)
        Log::line(QStringLiteral("⚠️ Pasteboard: The clipboard owner did not answer in time, treated as empty"));
    ownerSilent_ = true;
}

QStringList QtPasteboard::types() {
    if (const OwnData* own = ownData()) return dataFormats(own->formats());
    if (reader_) {
        const QDeadlineTimer deadline = readDeadline();
        if (ownerSilent_) return {};
        X11SelectionReader::Outcome outcome;
        // The raw target list is kept because foreignData() uses it later in the burst to choose
        // which text encoding to ask for.
        foreignTargets_ = reader_->targets(deadline, &outcome);
        if (outcome == X11SelectionReader::Outcome::timedOut) ownerDidNotAnswer();
        QStringList out;
        for (const QString& target : foreignTargets_) {
            // Text targets fold into one format: TARGETS, UTF8_STRING and STRING together yield a
            // single kPlainText.
            const QString format = isTextTarget(target) ? kPlainText : target;
            if (!isProtocolTarget(format) && !out.contains(format)) out << format;
        }
        return out;
    }
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    return mime ? dataFormats(mime->formats()) : QStringList{};
}

std::optional<QByteArray> QtPasteboard::data(const QString& type) {
    if (isProtocolTarget(type)) return std::nullopt;
    if (const OwnData* own = ownData()) {
        if (!own->hasFormat(type)) return std::nullopt;
        // The flag keeps retrieveData() from counting this read as a request by another client.
        shared_->readingInProcess = true;
        const QByteArray bytes = own->data(type);
        shared_->readingInProcess = false;
        return bytes;
    }
    if (reader_) return foreignData(type);
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime || !mime->hasFormat(type)) return std::nullopt;
    return mime->data(type);
}

std::optional<QByteArray> QtPasteboard::foreignData(const QString& type) {
    const QDeadlineTimer deadline = readDeadline();
    if (ownerSilent_) return std::nullopt;
    QStringList candidates{type};
    if (type == kPlainText) {
        // Tried in this order, with the UTF-8 forms ahead of Latin-1 STRING. If the owner listed
        // targets but none of these, the list ends up empty and the result is nullopt. If no list
        // is known, all four are tried.
        candidates = QStringList{QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                 QStringLiteral("STRING"), kPlainText};
        // Only what the owner listed, when we asked it in this read.
        if (!foreignTargets_.isEmpty()) {
            QStringList offered;
            for (const QString& c : candidates)
                if (foreignTargets_.contains(c)) offered << c;
            candidates = offered;
        }
    }
    for (const QString& target : candidates) {
        const X11SelectionReader::Result answer = reader_->convert(target, deadline);
        if (answer.outcome == X11SelectionReader::Outcome::timedOut) {
            ownerDidNotAnswer();
            return std::nullopt;
        }
        // Without an owner no other target can succeed, so the search ends. Any other refusal
        // moves on to the next candidate.
        if (answer.outcome == X11SelectionReader::Outcome::noOwner) return std::nullopt;
        if (answer.outcome != X11SelectionReader::Outcome::data) continue;
        // STRING is Latin-1; the snapshot keeps text as UTF-8.
        if (target == QLatin1String("STRING")) return QString::fromLatin1(answer.bytes).toUtf8();
        return answer.bytes;
    }
    return std::nullopt;
}

// Keeps "no text offered" (nullopt) apart from text that is empty.
std::optional<QString> QtPasteboard::string() {
    const std::optional<QByteArray> bytes = data(kPlainText);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void QtPasteboard::clearContents() {
    // An empty clipboard of our own rather than none: no owner at all invites a
    // clipboard manager to put its copy back, and Qt would report the release late.
    install(new OwnData(shared_));
}

bool QtPasteboard::setString(const QString& text) {
    if (!clipboard()) return false;
    auto* data = new OwnData(shared_);
    data->setText(text);
    install(data);
    // The X server refuses the selection when Qt's last event time is older than
    // the owner's; then the clipboard still holds the old contents.
    return ownData() != nullptr;
}

void QtPasteboard::setContents(const Snapshot& contents) {
    if (contents.isEmpty()) {
        // Nothing to offer: give the clipboard up, as it was before we wrote.
        QClipboard* board = clipboard();
        if (!board) return;
        // With our data given up, ownDataRequests() goes back to 0. The change is then counted
        // once, as in install().
        requests_.reset();
        const qint64 before = changeCount_;
        writing_ = true;
        board->clear(QClipboard::Clipboard);
        writing_ = false;
        if (changeCount_ == before) ++changeCount_;
        return;
    }
    auto* data = new OwnData(shared_);
    // All formats go into one object, so the whole snapshot is put back as a single change.
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) data->setData(it.key(), it.value());
    install(data);
}

// Each install() brings a new counter starting at 0. The value stays readable after another client
// has taken the clipboard.
int QtPasteboard::ownDataRequests() { return requests_ ? requests_->load() : 0; }
