// The stand-in's HTTP request parser. The stream is read in one go and again in reads
// of a size the input picks: both must see the same requests and the same end.
#include "FuzzSupport.h"
#include "LocalService.h"

FUZZ_INITIALIZE

namespace {
using localservice::RecordedRequest;
using localservice::RequestParser;

struct Seen {
    QList<RecordedRequest> requests;
    int continues = 0;
    RequestParser::Status last = RequestParser::Status::needMore;
};

Seen parse(const QByteArray& stream, qsizetype step) {
    RequestParser parser;
    Seen seen;
    for (qsizetype at = 0; at < stream.size() && seen.last != RequestParser::Status::bad; at += step) {
        parser.append(stream.mid(at, step));
        for (;;) {
            RecordedRequest request;
            seen.last = parser.next(&request);
            if (parser.takeContinue()) ++seen.continues;
            if (seen.last != RequestParser::Status::complete) break;
            FUZZ_CHECK(request.body.size() <= RequestParser::kMaxBodyBytes);
            // What the stand-in does with every upload it records.
            bool ok = false;
            (void)request.multipartParts(&ok);
            seen.requests.append(request);
        }
    }
    return seen;
}

bool same(const RecordedRequest& a, const RecordedRequest& b) {
    return a.method == b.method && a.path == b.path && a.query == b.query && a.headers == b.headers &&
           a.body == b.body;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read size; the rest is the stream.
    const qsizetype step = 1 + data[0] % 16;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);
    const Seen whole = parse(stream, stream.size() + 1);
    const Seen pieces = parse(stream, step);
    FUZZ_CHECK(whole.last == pieces.last);
    FUZZ_CHECK(whole.continues == pieces.continues);
    FUZZ_CHECK(whole.requests.size() == pieces.requests.size());
    for (qsizetype i = 0; i < whole.requests.size(); ++i) FUZZ_CHECK(same(whole.requests[i], pieces.requests[i]));
    return 0;
}
