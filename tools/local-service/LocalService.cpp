/*
 * Runs a scripted HTTP/1.1 server on a thread of its own, so that a client can be driven against
 * known replies and its requests inspected afterwards. Bytes from a socket go through the
 * RequestParser of a Connection, the finished request is recorded in Shared, and Shared picks the
 * reply: a queued one first, then a handler, then the built-in routes. The public methods run on
 * the caller's thread and meet the server thread in Shared, whose mutex guards its plain fields.
 * Listeners are opened by a blocking call onto the server thread, which runs from construction
 * until stop().
 */
#include "LocalService.h"

#include "platform/CheckedNumber.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <algorithm>
#include <array>
#include <atomic>
#include <zlib.h>
#include <deque>
#include <utility>

namespace localservice {

// The type is set here, so Connection::respond() does not add its application/octet-stream
// default.
ScriptedReply ScriptedReply::json(int status, const QByteArray& body) {
    ScriptedReply r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

// The flag makes respond() abort the socket before a status line is written, so the client sees
// the connection break without a reply. A delay set on the reply still passes first.
ScriptedReply ScriptedReply::dropped() {
    ScriptedReply r;
    r.dropConnection = true;
    return r;
}

// The body stays empty here, and the connection makes up the bytes while sending. With
// declareLength false the end of the connection marks the end of the body. A bodyBytes of zero or
// less is sent as an ordinary reply with an empty body.
ScriptedReply ScriptedReply::generated(qint64 bodyBytes, bool declareLength) {
    ScriptedReply r = json(200, {});
    r.generatedBodyBytes = bodyBytes;
    r.declareLength = declareLength;
    return r;
}

// The parameter name is matched in any case, but the value keeps its case, since the delimiter in
// the body must match byte for byte. For example, multipart/form-data; boundary="AbC" gives AbC.
// Without the parameter the result is empty, which parseMultipart() turns down.
QByteArray multipartBoundary(const QByteArray& contentType) {
    for (QByteArray piece : contentType.split(';')) {
        piece = piece.trimmed();
        if (!piece.toLower().startsWith("boundary=")) continue;
        QByteArray value = piece.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Succeeds only when the input is one whole compressed stream with nothing after it. Input that is
// empty, cut short, damaged or followed by extra bytes gives nullopt, not the part that could be
// read.
std::optional<QByteArray> inflate(const QByteArray& data, Deflated framing) {
    z_stream stream{};
    // zlib takes the framing from the window bits: a negative value means bare deflate without
    // header or checksum, and adding 16 means a gzip wrapper.
    if (inflateInit2(&stream, framing == Deflated::raw ? -MAX_WBITS : 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    std::array<char, 16384> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = ::inflate(&stream, Z_NO_FLUSH);
        // Keeps just the filled part of the chunk, which is its size less the room zlib left over.
        out.append(chunk.data(), static_cast<qsizetype>(chunk.size() - stream.avail_out));
        // With the output chunk full, zlib may still hold bytes to deliver, so running out of
        // input counts as an error only when there was room to spare.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;  // cut short
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    // Comes before the check so that zlib's state is freed on the failing path too.
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}

// Walks from delimiter to delimiter and is strict: the body must start with the opening delimiter
// and end with the closing one and its CRLF. On failure ok is false, yet the list still holds the
// parts finished before the bad spot, so a caller that needs the whole body must look at ok.
QList<MultipartPart> parseMultipart(const QByteArray& body, const QByteArray& boundary, bool* ok) {
    QList<MultipartPart> parts;
    auto done = [&](bool good) {
        if (ok) *ok = good;
        return parts;
    };
    if (boundary.isEmpty()) return done(false);
    const QByteArray open = "--" + boundary;
    // The CRLF before a delimiter belongs to the delimiter, not to the data. Searching for it
    // together with the dashes keeps those two bytes out of the part.
    const QByteArray separator = "\r\n" + open;
    if (!body.startsWith(open)) return done(false);
    qsizetype pos = open.size();
    for (;;) {
        // Here pos stands just after a delimiter. What follows is either two dashes and a CRLF,
        // which must be the very end of the body, or a CRLF and another part.
        if (body.mid(pos, 4) == "--\r\n" && pos + 4 == body.size()) return done(true);
        if (body.mid(pos, 2) != "\r\n") return done(false);
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) return done(false);
        MultipartPart part;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes
        // off.
        for (const QByteArray& rawLine : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with nothing before it, fails the whole body. The request
            // parser is more lenient and skips such a line.
            if (colon <= 0) return done(false);
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type") {
                part.contentType = value;
            } else if (name == "content-disposition") {
                for (const QByteArray& param : value.split(';')) {
                    const QByteArray p = param.trimmed();
                    auto quoted = [&p](qsizetype from) {
                        QByteArray v = p.mid(from);
                        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
                        return v;
                    };
                    // The numbers are the lengths of the prefixes. The test is on the start of the
                    // parameter, so filename= is not taken for name=.
                    if (p.startsWith("name=")) part.name = quoted(5);
                    else if (p.startsWith("filename=")) part.filename = quoted(9);
                }
            }
        }
        pos = headEnd + 4;
        const qsizetype next = body.indexOf(separator, pos);
        if (next < 0) return done(false);
        part.data = body.mid(pos, next - pos);
        // The result is stored beside the raw data. Data that cannot be inflated does not fail the
        // body.
        if (part.name == "timing_logs") part.inflated = inflate(part.data, Deflated::raw);
        parts.append(part);
        // Leaves pos right after the delimiter, as the top of the loop expects.
        pos = next + separator.size();
    }
}

// Parses the body again on each call, so keep the result when several parts are needed. A content
// type without a boundary fails through the empty-boundary check.
QList<MultipartPart> RecordedRequest::multipartParts(bool* ok) const {
    return parseMultipart(body, multipartBoundary(header("content-type")), ok);
}

// The first part of that name wins. The outcome of the parse is not passed on, so a part that came
// before a malformed spot can still be returned.
std::optional<MultipartPart> RecordedRequest::part(const QByteArray& name) const {
    for (const MultipartPart& p : multipartParts())
        if (p.name == name) return p;
    return std::nullopt;
}

namespace {
// Catalogue replies in the service's shapes, small but with each kind of member.
constexpr const char* kProviderModelsPath = "/provider/v1/models";
// One entry is marked with is_default, one with isTranslationDefault and one with neither, so a
// reader of this list meets all three cases.
constexpr const char kStyles[] = R"({
 "writing": {"label": "Writing", "items": [
   {"key": "bullet_points", "label": "Bullet Points", "description": "Rewrite the text as concise bullet points.", "is_default": true},
   {"key": "formal", "label": "Formal", "description": "Rewrite the text in a formal register."}]},
 "email": {"label": "Email", "items": [
   {"key": "email_reply", "label": "Email Reply", "description": "Write the text as a polite email reply.", "isTranslationDefault": true}]}
})";
constexpr const char kLanguages[] = R"({"english": "en", "french": "fr", "german": "de", "spanish": "es"})";
constexpr const char kTones[] = R"({
 "general": {"label": "General", "items": [{"key": "default", "label": "Default", "description": "Balanced and neutral tone"}]},
 "professional": {"label": "Professional", "items": [
   {"key": "formal", "label": "Formal", "description": "Strict and business-oriented"},
   {"key": "professional", "label": "Professional", "description": "Polished and workplace-appropriate"}]},
 "creative": {"label": "Creative", "items": [{"key": "poetic", "label": "Poetic", "description": "Lyrical and imaginative"}]}
})";
// The entries differ in what they carry: general has empty prompts, the two legal specialties have
// one prompt each but not the same one, and medical has no llm_prompt and an empty specialties
// object.
constexpr const char kProfessions[] = R"({
 "general": {"label": "General", "whisper_prompt": "", "llm_prompt": ""},
 "legal": {"label": "Legal", "types": ["law"], "whisper_prompt": "plaintiff, defendant, tort",
           "llm_prompt": "Use precise legal terminology.",
           "specialties": {"contract": {"label": "Contract Law", "whisper_prompt": "indemnity, warranty"},
                           "criminal": {"label": "Criminal Law", "llm_prompt": "Keep case citations as dictated."}}},
 "medical": {"label": "Medical", "whisper_prompt": "diagnosis, prognosis", "specialties": {}}
})";

// The help videos' thumbnail: a 16:9 PNG made here (the library does without Qt Gui).
constexpr const char* kHelpThumbnailPath = "/media/help-thumbnail.png";

// The CRC-32 that PNG chunks need, taken a byte at a time through a table. The table is a
// function-local static, so it is built once, on the first call, even with several threads. Empty
// input gives 0, as the start value and the final inversion cancel out.
quint32 crc32Of(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            // Eight steps, one for each bit: the lowest bit is shifted out, and the bit-reversed
            // polynomial is mixed in when that bit was 1.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Shifting the bytes out makes the result independent of the machine's byte order: 480 becomes 00
// 00 01 E0. The length is passed explicitly because a zero byte would otherwise end the string.
QByteArray bigEndian(quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// The length field counts the data alone, while the checksum covers the type and the data. IEND,
// with no data, therefore has a length of 0 and takes 12 bytes in all.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// Drawn on the first call and then kept for the life of the process. The pixels are laid out as
// PNG scanlines, a filter byte followed by 480 * 3 colour bytes, which makes 1441 bytes a row and
// 389070 bytes before compression.
QByteArray helpThumbnailPng() {
    static const QByteArray png = [] {
        constexpr int w = 480, h = 270;
        QByteArray rows;
        rows.reserve((w * 3 + 1) * h);
        for (int y = 0; y < h; ++y) {
            rows.append('\0');  // filter: none
            for (int x = 0; x < w; ++x) {
                // A blue-to-violet sky with a lighter window in the middle.
                const bool window = x > 120 && x < 360 && y > 60 && y < 210;
                const bool bar = window && y < 80;
                // The sky's red rises from 40 at the left to 139 at the right, and its green from
                // 70 at the top to 129 at the bottom. Integer division keeps both just short of
                // the full step. The assignments below overwrite these values, so their order
                // decides what lies on top.
                int r = 40 + 100 * x / w, g = 70 + 60 * y / h, b = 200;
                if (window) r = g = b = 236;
                if (bar) r = 200, g = 204, b = 212;
                // Within the y range tested below this is 0, 1 or 2, so the lines end at x = 336,
                // 288 and 240. Each is 8 pixels high in a step of 24. Outside that range the value
                // is not used, because the tests on y come first.
                const int line = (y - 100) / 24;  // three lines of "text", each shorter
                if (window && y >= 100 && y < 172 && (y - 100) % 24 < 8 && x > 144 && x < 336 - line * 48)
                    r = 150, g = 156, b = 170;
                rows.append(char(r)).append(char(g)).append(char(b));
            }
        }
        QByteArray header = bigEndian(w) + bigEndian(h);
        // Eight bits a channel and colour type 2 are what make a pixel three bytes, so they must
        // agree with the rows above. The zeros stand for the standard compression, the standard
        // filtering and no interlacing.
        header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));  // 8-bit RGB
        const QByteArray zlib = qCompress(rows, 9).mid(4);  // without Qt's length prefix
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
               pngChunk("IEND", {});
    }();
    return png;
}

// The help videos of the settings panes, their thumbnails served here.
QByteArray onboardingVideos(const RecordedRequest& request) {
    // The address is built from the Host header, so the link leads back to whichever address and
    // port the client used.
    const QString thumbnail = QStringLiteral("http://") + QString::fromLatin1(request.header("host")) +
                              QString::fromLatin1(kHelpThumbnailPath);
    // The two thumbnail addresses differ only in their query. The parser cuts the query off the
    // path, so both reach the same picture.
    const QJsonObject dictionary{
        {"video_title", "Build your personal dictionary"},
        {"video_thumbnail_url", thumbnail + "?video=dictionary"},
        {"video_url", "https://www.example.com/wispertail/help/dictionary"},
        {"title", "Dictionary Help"},
        {"content", "Teach Wispertail the words it mishears: one rule replaces every spelling you list, separated by a pipe (|)."}};
    const QJsonObject actions{
        {"video_title", "Run commands with your voice"},
        {"video_thumbnail_url", thumbnail + "?video=actions"},
        {"video_url", "https://www.example.com/wispertail/help/actions"},
        {"title", "Voice Actions"},
        {"content", "Say a trigger phrase in intent mode and the action runs."},
        {"button_title", "Got It!"}};
    const QJsonObject config{
        {"default_width", 640},
        {"default_height", 360},
        {"corner_radius", 12},
        {"shadow", QJsonObject{{"color", "#33000000"}, {"opacity", 0.2}, {"radius", 10}, {"x", 0}, {"y", 4}}},
        {"play_button", QJsonObject{{"type", "circle"}, {"color", "#FF3B30"}, {"size", 64}, {"icon", "play.fill"}}}};
    const QJsonObject reply{
        {"success", true},
        {"onboarding_videos", QJsonObject{{"dictionary_support", dictionary}, {"actions_support", actions}}},
        {"meta", QJsonObject{{"total_slides", 3},
                             {"version", "1.0"},
                             {"updated_at", "2026-01-01T00:00:00Z"},
                             {"video_config", config}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// A chunk size: hexadecimal digits only (extensions after ';' ignored), at most `max`.
std::optional<qint64> chunkSize(QByteArray line, qint64 max) {
    // The extension is cut before trimming, so "1a ; name=x" reads as 1a, which is 26.
    const qsizetype semicolon = line.indexOf(';');
    if (semicolon >= 0) line.truncate(semicolon);
    line = line.trimmed();
    // Nothing before the semicolon is an error and not a zero, because a zero would end the body.
    if (line.isEmpty()) return std::nullopt;
    qint64 size = 0;
    for (const char c : std::as_const(line)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        size = size * 16 + digit;  // cannot overflow: size <= max, far below 2^59, before this step
        // Checking after every digit is what keeps the next multiplication in range. With max at
        // 100, "ff" passes at 15 and fails at 255.
        if (size > max) return std::nullopt;
    }
    return size;
}
}  // namespace

// Yields at most one request a call and leaves the bytes after it in the buffer, so the caller
// repeats until it gets needMore. While a body is still arriving, its head waits in current_.
// After bad the parser stays bad, since it no longer knows where the next request would start. The
// output is written only on complete.
RequestParser::Status RequestParser::next(RecordedRequest* request) {
    if (failed_) return Status::bad;
    if (!haveHead_) {
        const Status head = readHead();
        if (head != Status::complete) {
            failed_ = head == Status::bad;
            return head;
        }
    }
    // Chunked framing wins when a request also has a Content-Length.
    const Status body = chunked_ ? readChunked() : readLength();
    if (body == Status::bad) failed_ = true;
    if (body == Status::complete) {
        *request = std::move(current_);
        // A moved-from request has no defined contents, so a fresh one takes its place.
        current_ = RecordedRequest{};
        haveHead_ = false;
        scanFrom_ = 0;  // the next head starts at the front of what is left
    }
    return body;
}

// Reads and clears the flag in one step, so a request gets at most one interim reply however often
// its body is polled.
bool RequestParser::takeContinue() { return std::exchange(continueWanted_, false); }

// Takes nothing out of the buffer until the blank line that ends the head has arrived. It then
// fills in current_ and settles how the body is framed, which next() relies on when it chooses a
// body reader.
RequestParser::Status RequestParser::readHead() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n", scanFrom_);
    // Up to three of the four bytes of the blank line may already be at the end of the buffer, so
    // the next search starts three bytes back: at 97 for a buffer of 100 bytes. The size limit has
    // the same slack of three, or a head of exactly the allowed size could be refused while its
    // last byte was still on the way.
    if (end < 0) {
        // A head trickling in byte by byte is searched once, not once per read.
        scanFrom_ = std::max<qsizetype>(0, buffer_.size() - 3);
        // Without the blank line yet, a head already past the limit can only grow.
        return buffer_.size() > kMaxHeadBytes + 3 ? Status::bad : Status::needMore;
    }
    // The offset belonged to this search. Once the head is removed it would point into other
    // bytes, and readChunked() uses the same field.
    scanFrom_ = 0;
    if (end > kMaxHeadBytes) return Status::bad;
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    current_ = RecordedRequest{};
    current_.head = buffer_.left(end);
    buffer_.remove(0, end + 4);
    // value() gives an empty array for a missing field, so a short request line ends in an empty
    // method or path and not in an access out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    current_.method = QString::fromLatin1(requestLine.value(0));
    const QString target = QString::fromLatin1(requestLine.value(1));
    // Split at the first question mark: "/a?b=1?c" gives the path "/a" and the query "b=1?c".
    const qsizetype q = target.indexOf('?');
    current_.path = q < 0 ? target : target.left(q);
    current_.query = q < 0 ? QString() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        // Names are stored in lower case, which is why the look-ups in this code use lower-case
        // names.
        current_.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    chunked_ = current_.header("transfer-encoding").toLower().contains("chunked");
    contentLength_ = 0;
    if (current_.headers.contains("content-length")) {
        // A length that cannot be read or exceeds the limit makes the request bad, even when the
        // body is chunked and the value would not be used.
        const auto length =
            CheckedNumber::fromText<quint64>(QString::fromLatin1(current_.header("content-length")));
        if (!length || *length > quint64(kMaxBodyBytes)) return Status::bad;
        if (!chunked_) contentLength_ = qint64(*length);
    }
    haveHead_ = true;
    continueWanted_ = current_.header("expect").toLower() == "100-continue";
    return Status::complete;
}

// Moves whole chunks from the buffer to current_.body. An incomplete chunk stays put, and its size
// line is read again on the next call. With "5\r\nhello\r\n0\r\n\r\n" the first pass has its data
// at 3, takes 5 bytes and removes 10. The second pass finds the zero and the blank line and
// completes.
RequestParser::Status RequestParser::readChunked() {
    for (;;) {
        const qsizetype lineEnd = buffer_.indexOf("\r\n");
        // A size line of exactly the allowed length may still be waiting for its line feed, hence
        // the one byte of slack for the carriage return.
        if (lineEnd < 0) return buffer_.size() > kMaxChunkLineBytes + 1 ? Status::bad : Status::needMore;
        if (lineEnd > kMaxChunkLineBytes) return Status::bad;
        // The allowance shrinks as the body grows, so many small chunks cannot add up to more than
        // kMaxBodyBytes.
        const auto size = chunkSize(buffer_.left(lineEnd), kMaxBodyBytes - current_.body.size());
        if (!size) return Status::bad;
        const qsizetype data = lineEnd + 2;
        if (*size == 0) {
            // The last chunk: optional trailer lines, then a blank line.
            if (buffer_.mid(data, 2) == "\r\n") {
                buffer_.remove(0, data + 2);
                return Status::complete;
            }
            // The zero-size line stays in the buffer until the trailer is whole, so the offset
            // kept in scanFrom_ still fits when the next call resumes the search. Trailer lines
            // are dropped, not added to the headers.
            const qsizetype end = buffer_.indexOf("\r\n\r\n", std::max(data, scanFrom_));
            if (end < 0) {
                scanFrom_ = std::max(data, buffer_.size() - 3);
                return buffer_.size() - data > kMaxHeadBytes + 3 ? Status::bad : Status::needMore;
            }
            scanFrom_ = 0;
            if (end - data > kMaxHeadBytes) return Status::bad;
            buffer_.remove(0, end + 4);
            return Status::complete;
        }
        // Waits for the CRLF after the data as well, so that the check below does not mistake half
        // of it for bad framing.
        if (buffer_.size() < data + *size + 2) return Status::needMore;
        if (buffer_.mid(data + *size, 2) != "\r\n") return Status::bad;
        current_.body += buffer_.mid(data, *size);
        buffer_.remove(0, data + *size + 2);
    }
}

// Without a Content-Length the length is 0, so a request with no body completes at once. Bytes
// beyond the length belong to the next request and stay in the buffer.
RequestParser::Status RequestParser::readLength() {
    if (buffer_.size() < contentLength_) return Status::needMore;
    current_.body = buffer_.left(contentLength_);
    buffer_.remove(0, contentLength_);
    return Status::complete;
}

namespace {
// Scripts and look-ups both build their key here, so they agree: the method in any case, the path
// exactly as given. Paths must be registered without a query, because the parser has cut it off
// the request's path.
QString routeKey(const QString& method, const QString& path) { return method.toUpper() + " " + path; }

// A code that is not listed, such as the 402 of the provider model list, goes out with the word
// Status. Clients are meant to go by the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
}  // namespace

// The state that the caller's thread and the server thread share. The mutex must be held for the
// plain fields, while the atomic counters can be used without it.
struct Shared {
    mutable QMutex mutex;
    // Woken by record() for each request; waitForRequests() sleeps on it.
    mutable QWaitCondition changed;
    // Grows with each request that parses until clearRequests() empties it. Requests refused for
    // bad framing do not get here.
    QList<RecordedRequest> requests;
    // A first-in, first-out line of replies for each route key. A line that has run dry stays as
    // an empty entry, which is why replyFor() checks for that too.
    QHash<QString, std::deque<ScriptedReply>> queued;
    // Unlike a queued reply, a handler serves its route until it is replaced or resetScripts()
    // removes it.
    QHash<QString, Handler> handlers;
    std::atomic<int> connections{0};
    std::atomic<int> transcriptions{0};
    std::atomic<int> speechReplies{0};
    QByteArray speechAudio = "ID3-stand-in-audio";
    QByteArray accountRecord = LocalService::defaultAccountRecord();
    // Empty means that any non-empty bearer token is accepted.
    QStringList acceptedTokens;
    bool remembersDictionary = false;
    QJsonObject rememberedDictionary;
    LocalService::ActionsReply actions = LocalService::ActionsReply::catalogue;
    QString transcriptionMessage = QStringLiteral("Stand-in transcription");
    // Gets an entry when a generated body ends, whether it was sent whole or cut off.
    QList<StreamedReply> streamed;

    // The lock covers just the copying of the setting, and the reply is built from that copy.
    ScriptedReply actionsReply() {
        LocalService::ActionsReply kind;
        {
            QMutexLocker locker(&mutex);
            kind = actions;
        }
        switch (kind) {
        case LocalService::ActionsReply::catalogue: break;
        case LocalService::ActionsReply::serverErrorHtml: {
            ScriptedReply r;
            r.status = 500;
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
            r.body = "<!DOCTYPE html><html><body><h1>500 Internal Server Error</h1></body></html>";
            return r;
        }
        case LocalService::ActionsReply::serverErrorEmptyObject: return ScriptedReply::json(500, "{}");
        }
        return ScriptedReply::json(200, LocalService::defaultActionCatalogue());
    }

    // A queued reply leaves the line as it is handed out. With two replies queued for a route, the
    // first two requests get them, and the third falls through to the handler or, without one, to
    // the built-in answer.
    ScriptedReply replyFor(const RecordedRequest& request) {
        Handler handler;
        {
            QMutexLocker locker(&mutex);
            auto it = queued.find(routeKey(request.method, request.path));
            if (it != queued.end() && !it->empty()) {
                ScriptedReply r = it->front();
                it->pop_front();
                return r;
            }
            // Copied so that it can run after the lock is released. The mutex is not recursive, so
            // a handler that called enqueue() or requests() under it would deadlock. Handlers run
            // on the server thread: a slow one holds up the other connections, and one that called
            // a start method would wait for its own thread.
            handler = handlers.value(routeKey(request.method, request.path));
        }
        if (handler) return handler(request);
        return builtIn(request);
    }

    // Tests run from top to bottom and end in a 404. The method is compared exactly as sent, so
    // unlike the scripted routes these need it in upper case.
    ScriptedReply builtIn(const RecordedRequest& request) {
        if (request.method == "POST" && request.path == "/api/transcribe") {
            bool ok = false;
            const QList<MultipartPart> parts = request.multipartParts(&ok);
            const auto audio = request.part("audio");
            const auto mode = request.part("mode");
            // part() can find both names in a body that breaks off later, so the outcome of the
            // full parse is needed as well.
            if (!ok || !audio || !mode) return ScriptedReply::json(400, R"({"success":false,"message":"Bad multipart body"})");
            // Counted after the checks, so a refused upload does not use up a number and the first
            // good one gets local-1.
            const int n = ++transcriptions;
            QString message;
            {
                QMutexLocker locker(&mutex);
                message = transcriptionMessage;
            }
            // The mode is sent back as received. The audio length is the number of bytes divided
            // by 8000, so 20000 bytes report 2.5.
            QJsonObject reply{{"success", true},
                              {"message", message},
                              {"uid", QStringLiteral("local-%1").arg(n)},
                              {"mode", QString::fromUtf8(mode->data)},
                              {"audioLength", static_cast<double>(audio->data.size()) / 8000.0}};
            return ScriptedReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (request.method == "POST" && request.path == "/api/user") return accountReply(request);
        if (request.method == "GET" && request.path == "/api/about")
            return ScriptedReply::json(200, LocalService::defaultAboutInfo());
        if (request.method == "POST" && request.path == "/api/version") {
            // The client's own version comes back as the latest one, which fits the two false
            // flags. A body that is not JSON reads as an empty object and gives empty strings.
            const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
            const QJsonObject reply{{"current_version", sent.value("current_version").toString()},
                                    {"latest_version", sent.value("current_version").toString()},
                                    {"build_hash", sent.value("build_hash").toString()},
                                    {"is_update_required", false},
                                    {"is_update_available", false}};
            return ScriptedReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (request.method == "GET" && request.path == "/api/actions") return actionsReply();
        if (request.method == "GET" && request.path == "/api/styles") return ScriptedReply::json(200, kStyles);
        if (request.method == "GET" && request.path == "/api/languages") return ScriptedReply::json(200, kLanguages);
        if (request.method == "GET" && request.path == "/api/tones") return ScriptedReply::json(200, kTones);
        if (request.method == "GET" && request.path == "/api/aiproviders") return providersReply(request);
        if (request.method == "GET" && request.path == "/api/professions") return ScriptedReply::json(200, kProfessions);
        if (request.method == "GET" && request.path == kProviderModelsPath) return providerModelsReply(request);
        if (request.method == "POST" && request.path == "/webhook") return ScriptedReply::json(200, R"({"received":true})");
        // Takes any path with this prefix, so an unknown one gets the answers of cloudVoiceReply()
        // and not the general 404. The provider model list begins with /provider and does not
        // match.
        if (request.path.startsWith(QLatin1String("/v1/"))) return cloudVoiceReply(request);
        if (request.method == "HEAD" && request.path == "/api/ping") return ScriptedReply{};
        if (request.method == "GET" && request.path == "/health") return ScriptedReply::json(200, R"({"status":"ok"})");
        if (request.method == "GET" && request.path == "/ping") return ScriptedReply::json(200, R"({"status":"ok"})");
        if (request.method == "GET" && request.path == "/auth/google") {
            // The browser sign-in: straight back to the program with a token it accepts,
            // the one it was given when it accepts only some.
            if (!request.query.split('&').contains(QStringLiteral("source=desktop")))
                return ScriptedReply::json(400, R"({"error":"source=desktop expected"})");
            QString token = LocalService::kSignInToken;
            {
                QMutexLocker locker(&mutex);
                if (!acceptedTokens.isEmpty()) token = acceptedTokens.first();
            }
            ScriptedReply r;
            r.status = 302;
            // The token is percent-encoded, so characters such as & or + in it do not break up the
            // query.
            r.headers.append(qMakePair(QByteArray("Location"),
                                       QByteArray("wispertail://auth?token=") + QUrl::toPercentEncoding(token)));
            return r;
        }
        if (request.method == "GET" && request.path == "/dashboard") {
            ScriptedReply r;
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
            r.body = "<html><body>Wispertail dashboard</body></html>";
            return r;
        }
        if (request.method == "GET" && request.path == "/api/onboarding-videos")
            return ScriptedReply::json(200, onboardingVideos(request));
        if (request.method == "GET" && request.path == kHelpThumbnailPath) {
            ScriptedReply r;
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
            r.body = helpThumbnailPng();
            return r;
        }
        return ScriptedReply::json(404, R"({"error":"Not found"})");
    }

    // The text-to-speech vendor: its voice list and speech audio, behind the key "good-key".
    ScriptedReply cloudVoiceReply(const RecordedRequest& request) {
        // The key is checked before the path, so with a wrong key even an unknown path gets 401
        // and not 404.
        if (request.header("xi-api-key") != "good-key")
            return ScriptedReply::json(401, R"({"detail":{"message":"Invalid API key"}})");
        // The names are unsorted and in mixed case, and preview_url is null in one entry and
        // absent from the others, so a client that sorts voices or reads previews meets those
        // cases.
        if (request.method == "GET" && request.path == "/v1/voices")
            return ScriptedReply::json(200, R"({"voices":[{"voice_id":"v-b","name":"bram"},)"
                                            R"({"voice_id":"v-z","name":"Zoe","preview_url":null},)"
                                            R"({"voice_id":"v-a","name":"Aria"}]})");
        // The voice id is captured as a single path segment. Being static, the pattern is built
        // once.
        static const QRegularExpression speech(QStringLiteral("^/v1/text-to-speech/([^/]+)/stream$"));
        const QRegularExpressionMatch match = speech.match(request.path);
        if (request.method != "POST" || !match.hasMatch()) return ScriptedReply::json(404, R"({"detail":"Not found"})");
        static const QStringList known = {"v-a", "v-b", "v-z", "21m00Tcm4TlvDq8ikWAM"};
        if (!known.contains(match.captured(1))) return ScriptedReply::json(404, R"({"detail":"voice not found"})");
        ScriptedReply r;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("audio/mpeg")));
        // The id counts up from req-1, so a client can tell one speech reply from another.
        r.headers.append(qMakePair(QByteArray("xi-request-id"), "req-" + QByteArray::number(++speechReplies)));
        {
            QMutexLocker locker(&mutex);
            r.body = speechAudio;
        }
        // Streamed: no length, the body ends when the connection closes.
        r.declareLength = false;
        return r;
    }

    // The catalogue points its providers at this service's own model list, so a key
    // check can be tried end to end.
    ScriptedReply providersReply(const RecordedRequest& request) {
        const QString models = QStringLiteral("http://") + QString::fromLatin1(request.header("host")) +
                               QString::fromLatin1(kProviderModelsPath);
        // Both providers share one endpoint and differ in how the key travels.
        // providerModelsReply() reads either form.
        const QJsonObject reply{
            {"openai", QJsonObject{{"name", "OpenAI"},
                                   {"endpoint", models},
                                   {"auth_method", "Bearer token"},
                                   {"models", QJsonArray{"gpt-4o", "gpt-4o-mini"}}}},
            {"gemini", QJsonObject{{"name", "Google Gemini"},
                                   {"endpoint", models},
                                   {"auth_method", "Query parameter key="},
                                   {"models", QJsonArray{"gemini-1.5-pro", "gemini-1.5-flash"}}}}};
        return ScriptedReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    // A provider's model list: the key, as a bearer header or a "key" query item,
    // picks the answer: one containing "402" or "403" gets that status, a missing
    // key or one containing "401" gets 401, any other key 200.
    static ScriptedReply providerModelsReply(const RecordedRequest& request) {
        QByteArray key;
        const QByteArray auth = request.header("authorization");
        if (auth.startsWith("Bearer ")) key = auth.mid(7).trimmed();
        // The query is read after the header, so a key given there replaces a bearer key.
        for (const QString& item : request.query.split('&', Qt::SkipEmptyParts))
            if (item.startsWith("key=")) key = QByteArray::fromPercentEncoding(item.mid(4).toUtf8());
        // The order settles keys that contain more than one of these numbers: "402401" gets 402.
        if (key.contains("402")) return ScriptedReply::json(402, R"({"error":{"message":"Payment required"}})");
        if (key.contains("403")) return ScriptedReply::json(403, R"({"error":{"message":"Forbidden"}})");
        if (key.isEmpty() || key.contains("401")) return ScriptedReply::json(401, R"({"error":{"message":"Invalid key"}})");
        return ScriptedReply::json(200, R"({"data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"}]})");
    }

    // Keeps the dictionary of an accepted settings push, when asked to, and hands it
    // back in the account record as the service does.
    QByteArray withRememberedDictionary(const RecordedRequest& request, const QByteArray& record) {
        // Held to the end, because the remembered dictionary is both written and read below.
        QMutexLocker locker(&mutex);
        if (!remembersDictionary) return record;
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // A body without this object leaves the earlier dictionary in place, so it shows up in
        // later account replies too. An empty object clears it, and the record then goes out
        // unchanged.
        if (body.value("dictionary_settings").isObject()) rememberedDictionary = body.value("dictionary_settings").toObject();
        if (rememberedDictionary.isEmpty()) return record;
        QJsonObject root = QJsonDocument::fromJson(record).object();
        // Values taken from a QJsonObject are copies, so the user object has to be put back after
        // the change.
        QJsonObject user = root.value("user").toObject();
        user.insert("dictionary", rememberedDictionary);
        root.insert("user", user);
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    // Serves sign-in checks and settings pushes alike, and the members of the body decide between
    // them. A webhook member is looked for first, then actions. A body with neither gets the
    // account record.
    ScriptedReply accountReply(const RecordedRequest& request) {
        const QByteArray auth = request.header("authorization");
        const QByteArray token = auth.startsWith("Bearer ") ? auth.mid(7).trimmed() : QByteArray();
        QByteArray record;
        bool accepted = false;
        {
            QMutexLocker locker(&mutex);
            // A missing or empty token is refused even when no list of accepted tokens is set.
            accepted = !token.isEmpty() &&
                       (acceptedTokens.isEmpty() || acceptedTokens.contains(QString::fromUtf8(token)));
            record = accountRecord;
        }
        if (!accepted) return ScriptedReply::json(401, R"({"message":"Unauthenticated."})");
        // Done before the two short confirmations below, so a push that carries webhook or actions
        // members still has its dictionary remembered. It comes after the token check, so a
        // refused push changes nothing.
        record = withRememberedDictionary(request, record);
        if (QJsonDocument::fromJson(request.body).object().contains("webhook"))
            return ScriptedReply::json(200, R"({"success":true,"message":"Webhook settings updated"})");
        if (QJsonDocument::fromJson(request.body).object().contains("actions"))
            return ScriptedReply::json(200, R"({"success":true,"message":"Actions updated"})");
        return ScriptedReply::json(200, record);
    }

    // Called before the reply is chosen, so a request is visible to waitForRequests() even while
    // its reply is delayed. All waiters are woken, since they may be waiting for different routes.
    void record(const RecordedRequest& request) {
        QMutexLocker locker(&mutex);
        requests.append(request);
        changed.wakeAll();
    }
};

// One client connection: parses requests one after another (keep-alive).
class Connection : public QObject {
public:
    // Owned by the server, so the connections still open go with it when the service stops.
    Connection(QTcpSocket* socket, int id, quint16 port, Shared* shared, QObject* server)
        : QObject(server), socket_(socket), id_(id), port_(port), shared_(shared) {
        // Ties the socket's life to the connection, so the deleteLater() below frees both.
        socket_->setParent(this);
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        // Deferred, because the signal can come from a call made inside this object's own methods,
        // such as abort().
        QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    // Runs for new bytes and again, queued, once a reply has been sent. While busy_ is set, new
    // bytes are only handed to the parser, so requests sent back to back are answered one at a
    // time and in order.
    void onReadable() {
        // After a refusal, further bytes are read and thrown away, and none reaches the parser.
        if (refused_) {
            socket_->readAll();
            return;
        }
        parser_.append(socket_->readAll());
        while (!busy_ && !refused_) {
            RecordedRequest request;
            const RequestParser::Status status = parser_.next(&request);
            // Asked after next(), because reading the head is what raises the flag. The final
            // reply is written further down, so the interim one goes out first even when the body
            // came along with the head.
            if (parser_.takeContinue()) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            if (status == RequestParser::Status::needMore) return;
            if (status == RequestParser::Status::bad) {
                refuse();
                return;
            }
            // The parser knows nothing of sockets, so these are filled in here, before recording.
            // secondHostRequests() filters on the port and the address.
            request.connectionId = id_;
            request.port = port_;
            request.address = socket_->localAddress().toString();
            shared_->record(request);
            respond(request);
        }
    }

    // A request whose framing cannot be trusted: answer 400 and close, reading nothing more.
    void refuse() {
        refused_ = true;
        const QByteArray body = R"({"success":false,"message":"Bad request framing"})";
        socket_->write("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Lets the queued 400 go out before closing. abort() would throw it away.
        socket_->disconnectFromHost();
    }

    // The reply is chosen at once even when it is to be delayed, so queued replies are used up in
    // the order in which requests are parsed. Just the sending waits.
    void respond(const RecordedRequest& request) {
        const ScriptedReply reply = shared_->replyFor(request);
        const bool close = request.header("connection").toLower() == "close";
        const bool head = request.method == "HEAD";
        // Captures copies, because it may run from a timer after respond() has returned.
        auto send = [this, reply, close, head] {
            if (!socket_) return;
            if (reply.dropConnection) {
                socket_->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
            bool hasType = false;
            for (const auto& h : reply.headers) {
                out += h.first + ": " + h.second + "\r\n";
                if (h.first.toLower() == "content-type") hasType = true;
            }
            // This path writes its own length and connection headers and looks after busy_ itself.
            if (reply.generatedBodyBytes > 0) {
                startGenerated(out, reply, head);
                return;
            }
            if (!hasType && !reply.body.isEmpty()) out += "Content-Type: application/octet-stream\r\n";
            // A HEAD reply announces the length of the body but does not send it.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
            out += "\r\n";
            if (!head) out += reply.body;
            socket_->write(out);
            if (close) socket_->disconnectFromHost();
            // Cleared before the queued call, which would otherwise find the connection busy and
            // parse nothing. The call is queued because send() can run inside the loop of
            // onReadable(), and a direct one would nest that method in itself.
            busy_ = false;
            // Requests that arrived while this one was delayed.
            QMetaObject::invokeMethod(this, [this] { onReadable(); }, Qt::QueuedConnection);
        };
        if (reply.delayMs > 0) {
            busy_ = true;
            // With this object as the context, the timer does not fire once the connection is
            // gone.
            QTimer::singleShot(reply.delayMs, this, send);
        } else {
            send();
        }
    }

    // A generated body goes out a piece at a time, each once the connection has taken
    // most of the last, so a client that stops reading holds up only this connection.
    static constexpr qint64 kPieceBytes = 64 * 1024;
    // With the tail and a run of x between them, this makes a valid JSON object of the size asked
    // for.
    static inline const QByteArray kGeneratedHead = R"({"success":true,"message":")";
    static inline const QByteArray kGeneratedTail = R"("})";

    void startGenerated(QByteArray head, const ScriptedReply& reply, bool headOnly) {
        // The head has 27 bytes and the tail 2, so the smallest body is 29 bytes. Asking for 10
        // gives those 29, with an empty message.
        const qint64 size = std::max<qint64>(reply.generatedBodyBytes, kGeneratedHead.size() + kGeneratedTail.size());
        if (reply.declareLength) head += "Content-Length: " + QByteArray::number(size) + "\r\n";
        // Without a length only the end of the connection ends the body.
        head += reply.declareLength ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        socket_->write(head);
        // HEAD gets the headers alone and adds no entry to the streamed replies. Without a
        // declared length the connection is closed here as well, to match the header.
        if (headOnly) {
            if (!reply.declareLength) socket_->disconnectFromHost();
            busy_ = false;
            return;
        }
        busy_ = true;
        generated_ = StreamedReply{};
        generated_.bodyBytes = size;
        closeAfterGenerated_ = !reply.declareLength;
        // One object is the context of the three connections below, so deleting it removes them
        // together. A null pointer means that no body is under way.
        generating_ = new QObject(this);
        QObject::connect(socket_, &QTcpSocket::bytesWritten, generating_, [this] { pumpGenerated(); });
        // A lost connection can raise both of these signals. endGenerated() acts on the first and
        // ignores the second.
        QObject::connect(socket_, &QTcpSocket::disconnected, generating_, [this] { endGenerated(true); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, generating_, [this] { endGenerated(true); });
        pumpGenerated();
    }

    // Runs again for each bytesWritten signal. It adds a piece only while less than 64 KiB is
    // waiting in the socket, so less than 128 KiB is queued whatever the size of the body. A body
    // of 100000 bytes goes out as pieces of 65536 and 34464.
    void pumpGenerated() {
        if (!generating_ || !socket_) return;
        while (generated_.written < generated_.bodyBytes && socket_->bytesToWrite() < kPieceBytes) {
            // Both offsets count from the start of the body, so they are reduced by from when used
            // as an index into the piece.
            const qint64 from = generated_.written;
            const qint64 to = std::min(generated_.bodyBytes, from + kPieceBytes);
            QByteArray piece(static_cast<qsizetype>(to - from), 'x');
            // The reply's opening and closing bytes where this piece overlaps them.
            for (qint64 i = from; i < std::min<qint64>(to, kGeneratedHead.size()); ++i)
                piece[static_cast<qsizetype>(i - from)] = kGeneratedHead[static_cast<qsizetype>(i)];
            // The tail can fall across two pieces. In a body of 65537 bytes it starts at 65535, so
            // the first piece ends with the quote and the second is just the brace.
            const qint64 tailStart = generated_.bodyBytes - kGeneratedTail.size();
            for (qint64 i = std::max(from, tailStart); i < to; ++i)
                piece[static_cast<qsizetype>(i - from)] = kGeneratedTail[static_cast<qsizetype>(i - tailStart)];
            socket_->write(piece);
            generated_.written = to;
        }
        // written counts what was handed to the socket. The body is complete only when the socket
        // has passed all of it on to the system.
        if (generated_.written == generated_.bodyBytes && socket_->bytesToWrite() == 0) {
            // Comes before the disconnect: it clears generating_, so the disconnected signal that
            // follows is not recorded as an early close.
            endGenerated(false);
            if (closeAfterGenerated_ && socket_) socket_->disconnectFromHost();
        }
    }

    // Files the result once, as complete or as closed early. Later calls for the same body return
    // at the guard.
    void endGenerated(bool closed) {
        if (!generating_) return;
        // Deferred, because this can run from a signal that is connected through this very object.
        generating_->deleteLater();
        generating_ = nullptr;
        generated_.complete = !closed;
        generated_.closedEarly = closed;
        {
            QMutexLocker locker(&shared_->mutex);
            shared_->streamed.append(generated_);
        }
        busy_ = false;
        // Requests that came in during the body are taken up now. After a lost connection there is
        // nobody left to answer.
        if (!closed) QMetaObject::invokeMethod(this, [this] { onReadable(); }, Qt::QueuedConnection);
    }

    // Turns null when the socket is destroyed, which the delayed and signal-driven methods test
    // for.
    QPointer<QTcpSocket> socket_;
    // The progress of the current body; a copy goes to Shared when it ends.
    StreamedReply generated_;
    QObject* generating_ = nullptr;  // the connections of the body being generated
    bool closeAfterGenerated_ = false;
    int id_;
    // The port the service listens on, not the client's.
    quint16 port_;
    // Not owned. It lives in LocalService::Impl and must outlast the server thread.
    Shared* shared_;
    RequestParser parser_;
    // Set from the moment a reply is delayed or starts to be generated until it has been sent; it
    // holds back the next request.
    bool busy_ = false;
    bool refused_ = false;
};

// Lives on the service's thread, and so do the listeners and connections it creates there. It is
// the parent of both, so deleting it closes them all.
class Server : public QObject {
public:
    explicit Server(Shared* shared) : shared_(shared) {}

    // Each call adds a listener, and they share one Shared. It must run on this object's thread,
    // since it creates a child there. Port 0 lets the system choose, so the real port is read
    // back. A result of 0 means that listening failed.
    quint16 listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost) {
        auto* server = new QTcpServer(this);
        if (!server->listen(address, port)) {
            delete server;
            return 0;
        }
        const quint16 actual = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, this, [this, server, actual] {
            // One signal may stand for several waiting clients, so the queue is emptied.
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                // Ids start at 1 and run on across all listeners.
                const int id = ++shared_->connections;
                new Connection(socket, id, actual, shared_, this);
            }
        });
        return actual;
    }

private:
    Shared* shared_;
};

struct LocalService::Impl {
    Shared shared;
    QThread thread;
    // Deleted when the thread finishes, so the pointer must not be used after stop().
    Server* server = nullptr;
    quint16 port = 0;
    quint16 healthPort = 0;
    quint16 secondHostPort = 0;

    // Blocks until the listener is open or has failed, which is what allows the lambda to use
    // references to locals. The caller must be on another thread than the service's, or it would
    // wait for itself.
    quint16 listenOnThread(quint16 requested, const QHostAddress& address = QHostAddress::LocalHost) {
        quint16 result = 0;
        QMetaObject::invokeMethod(server, [&] { result = server->listen(requested, address); },
                                  Qt::BlockingQueuedConnection);
        return result;
    }
};

// The server is made without a parent, since Qt does not move an object that has one to another
// thread, and it is moved before the thread starts. QThread still handles deferred deletion as it
// finishes, so the server and its sockets are destroyed on the thread they belong to.
LocalService::LocalService() : d(std::make_unique<Impl>()) {
    d->thread.setObjectName(QStringLiteral("local-service"));
    d->server = new Server(&d->shared);
    d->server->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->server, &QObject::deleteLater);
    d->thread.start();
}

// The thread has to end before Impl goes, because it uses Shared, and destroying a running QThread
// is fatal.
LocalService::~LocalService() { stop(); }

// The thread has been running since construction, so this just opens the main listener. With port
// 0 the system chooses, and port() tells which one it took.
bool LocalService::start(quint16 port) {
    d->port = d->listenOnThread(port);
    return d->port != 0;
}

// A second listener on the same loopback address with the same routes and scripts. Its requests
// can be told apart by their port.
quint16 LocalService::startHealthHost(quint16 port) {
    d->healthPort = d->listenOnThread(port);
    return d->healthPort;
}

// Uses a second loopback address, which not every system has set up. Where listening on it fails,
// the result is 0.
quint16 LocalService::startSecondHost(quint16 port) {
    d->secondHostPort = d->listenOnThread(port, QHostAddress(QStringLiteral("127.0.0.2")));
    return d->secondHostPort;
}

quint16 LocalService::secondHostPort() const { return d->secondHostPort; }
QString LocalService::secondHostBaseUrl() const { return QStringLiteral("http://127.0.0.2:%1").arg(d->secondHostPort); }

// Both the port and the address are compared, because the main host can have the same port number
// on 127.0.0.1.
QList<RecordedRequest> LocalService::secondHostRequests() const {
    QList<RecordedRequest> out;
    if (d->secondHostPort == 0) return out;
    for (const RecordedRequest& r : requests())
        if (r.port == d->secondHostPort && r.address == QLatin1String("127.0.0.2")) out.append(r);
    return out;
}

// Returns when the server thread has ended, so nothing is recorded after it. A second call does
// nothing. The ports keep their last values, and the recorded requests can still be read.
void LocalService::stop() {
    if (d->thread.isRunning()) {
        d->thread.quit();
        d->thread.wait();
    }
}

quint16 LocalService::port() const { return d->port; }
quint16 LocalService::healthPort() const { return d->healthPort; }
QString LocalService::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }
QString LocalService::healthBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->healthPort); }

// Works before start() as well as while the service runs. The reply serves one request, after
// those already waiting for the same route.
void LocalService::enqueue(const QString& method, const QString& path, const ScriptedReply& reply) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.queued[routeKey(method, path)].push_back(reply);
}

void LocalService::setSpeechAudio(const QByteArray& audio) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.speechAudio = audio;
}

// Replaces an earlier handler for the route. Replies queued for it still go first.
void LocalService::setHandler(const QString& method, const QString& path, Handler handler) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.handlers.insert(routeKey(method, path), std::move(handler));
}

// Clears the queued replies and the handlers. Recorded requests, accepted tokens and the other
// settings stay as they are.
void LocalService::resetScripts() {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.queued.clear();
    d->shared.handlers.clear();
}

// Returns a copy, so the caller can go through it without the lock while more requests arrive.
QList<RecordedRequest> LocalService::requests() const {
    QMutexLocker locker(&d->shared.mutex);
    return d->shared.requests;
}

// Matches as routeKey() does: the method in any case, the path exactly and without a query.
QList<RecordedRequest> LocalService::requests(const QString& method, const QString& path) const {
    QMutexLocker locker(&d->shared.mutex);
    QList<RecordedRequest> matching;
    for (const RecordedRequest& r : d->shared.requests)
        if (r.method.compare(method, Qt::CaseInsensitive) == 0 && r.path == path) matching.append(r);
    return matching;
}

// Connection ids and transcription numbers do not start again.
void LocalService::clearRequests() {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.requests.clear();
}

// Counts the requests recorded since the last clearRequests(), not since this call. The count
// comes before the deadline check, so a timeout of 0 still takes one look.
bool LocalService::waitForRequests(const QString& method, const QString& path, int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (requests(method, path).size() >= count) return true;
        if (deadline.hasExpired()) return false;
        // The caller's thread may own the client under test: keep its events flowing.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // wait() gives up the mutex while it sleeps. A request recorded between the count above
        // and this line wakes nobody, and the limit of 5 ms makes the loop notice it soon anyway.
        QMutexLocker locker(&d->shared.mutex);
        d->shared.changed.wait(&d->shared.mutex, 5);
    }
}

// The text is stored as given. It is parsed only when a remembered dictionary has to be put into
// it.
void LocalService::setAccountRecord(const QByteArray& json) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.accountRecord = json;
}

QByteArray LocalService::accountRecord() const {
    QMutexLocker locker(&d->shared.mutex);
    return d->shared.accountRecord;
}

// Switching this off does not clear the dictionary, so it returns when this is switched on again.
void LocalService::setRemembersDictionary(bool remembers) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.remembersDictionary = remembers;
}

// Gives {} when nothing has been remembered.
QByteArray LocalService::rememberedDictionary() const {
    QMutexLocker locker(&d->shared.mutex);
    return QJsonDocument(d->shared.rememberedDictionary).toJson(QJsonDocument::Compact);
}

// An empty list goes back to accepting any non-empty token. The first entry is also the one that
// the browser sign-in hands out.
void LocalService::setAcceptedTokens(const QStringList& tokens) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.acceptedTokens = tokens;
}

QByteArray LocalService::defaultAccountRecord() {
    return R"({"user":{"uuid":"00000000-0000-4000-8000-000000000001","name":"Local User",)"
           R"("email":"local@example.com","created_at":"2026-01-01T00:00:00Z","preferences":{}},)"
           R"("usage":{"all_time":{"transcriptions":0,"words_used":0,"time_saved_in_seconds":0,)"
           R"("time_saved":{"seconds":0,"formatted":"0s","display":"0 seconds"}}},)"
           R"("reverb":{"status":false}})";
}

QByteArray LocalService::defaultAboutInfo() {
    return R"({"title":"Wispertail","version":"1.0.0","description":"Stand-in about text",)"
           R"("links":{"website":"https://wispertail.com"},)"
           R"("changelog":[{"version":"1.0.0","logs":["First release"]}]})";
}

void LocalService::setTranscriptionMessage(const QString& message) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.transcriptionMessage = message;
}

void LocalService::setActionsReply(ActionsReply reply) {
    QMutexLocker locker(&d->shared.mutex);
    d->shared.actions = reply;
}

// Returns the bodies as received and in order of arrival. Requests are recorded before the token
// check, so refused pushes are included.
QList<QByteArray> LocalService::actionSyncBodies() const {
    QList<QByteArray> bodies;
    for (const RecordedRequest& r : requests("POST", "/api/user"))
        if (QJsonDocument::fromJson(r.body).object().contains("actions")) bodies << r.body;
    return bodies;
}

// The mac platform holds categories, permissions, a shell action, the two web-address
// script forms and an action read from the speech; its "broken" category has an action
// without `user_configurable`, which drops that category. Windows is present, iOS null.
QByteArray LocalService::defaultActionCatalogue() {
    // The raw string needs its own delimiter, because the scripts contain a parenthesis followed
    // by a quote, which would end a plain one. Backslashes reach the JSON unchanged, so \n in a
    // script becomes a line break only when the JSON is parsed.
    return R"JSON({
 "mac": {
  "categories": {
   "search": {"displayName": "Search", "icon": "magnifyingglass"},
   "system": {"displayName": "System", "icon": "gearshape"},
   "web": {"displayName": "Web", "icon": "globe"}
  },
  "permissions": {
   "accessibility": {"displayName": "Accessibility", "description": "Lets actions type and click for you.",
                     "system_permission": "kTCCServiceAccessibility",
                     "settings_path": "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                     "required_for_execution": true, "autoRequest": false},
   "microphone": {"displayName": "Microphone", "description": "Records your voice.",
                  "settings_path": "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                  "required_for_execution": true}
  },
  "search": [
   {"id": 1, "slug": "web_search", "name": "Web Search", "trigger": "search for",
    "description": "Searches the web for what you said.", "execution_type": "nsworkspace",
    "script": "NSWorkspace.shared.open(URL(string: \"https://www.google.com/search?q={{query}}\")!)",
    "parameters": {"required": ["query"], "query": {"type": "string", "extract_from": "command"}},
    "enabled": true, "user_configurable": true, "success_message": "Searching for {{query}}"},
   {"id": "ask-chatgpt", "slug": "ask_chatgpt", "name": "Ask ChatGPT", "trigger": "ask chat",
    "description": "Opens ChatGPT with your question.", "execution_type": "nsworkspace",
    "script": "let encodedQuery = \"{{query}}\".addingPercentEncoding(withAllowedCharacters: .urlQueryAllowed)!\nlet fullUrl = \"https://chatgpt.com/?q=\" + encodedQuery\nNSWorkspace.shared.open(URL(string: fullUrl)!)",
    "enabled": false, "user_configurable": true}
  ],
  "web": [
   {"id": 7, "slug": "open_page", "name": "Open Page", "trigger": "open page",
    "description": "Opens the address you said.", "execution_type": "nsworkspace",
    "script": "NSWorkspace.shared.open(URL(string: \"{{url}}\")!)",
    "parameters": {"required": ["url"], "url": {"type": "string", "validation": "url", "extract_from": "speech"}},
    "enabled": true, "user_configurable": true, "error_fallback": "That page could not be opened"}
  ],
  "system": [
   {"id": 42, "slug": "compose", "name": "Compose Note", "trigger": "take a note",
    "description": "Writes a note to a file.", "execution_type": "shell",
    "script": "printf '%s\\n' {{note:empty note}} >> \"$HOME/wispertail-notes.txt\"",
    "permissions_required": ["accessibility"],
    "enabled": true, "user_configurable": false, "success_message": "Note saved"}
  ],
  "broken": [
   {"id": 9, "slug": "half", "name": "Half", "trigger": "half", "description": "No switch field.",
    "execution_type": "shell", "script": "true", "enabled": true}
  ]
 },
 "windows": {"categories": {}, "permissions": {}, "search": []},
 "ios": null
})JSON";
}

// In the order in which the bodies ended, which can differ from the order of the requests when
// several connections overlap.
QList<StreamedReply> LocalService::streamedReplies() const {
    QMutexLocker locker(&d->shared.mutex);
    return d->shared.streamed;
}

// Counts connections over all listeners. Several requests on one kept-alive connection count once,
// so comparing this with requests() shows whether a client reuses its connections.
int LocalService::connectionsAccepted() const { return d->shared.connections.load(); }

}  // namespace localservice
