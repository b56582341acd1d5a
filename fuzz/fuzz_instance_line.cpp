// The one line a later start hands the running instance (a URL to open), read
// from the first bytes of its connection. A line read is the UTF-8 text of the
// bytes before the first break, within the limit; a refused line is over the
// limit or not UTF-8. Any line a start forwards reads back as itself.
#include "FuzzSupport.h"
#include "platform/linux/LocalSingleInstance.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Kind = LocalSingleInstance::LineRead::Kind;
    const QByteArray pending = fuzz::bytes(data, size).left(SingleInstance::kMaxMessageBytes + 1);
    const LocalSingleInstance::LineRead read = LocalSingleInstance::readLine(pending);
    const qsizetype end = pending.indexOf('\n');
    switch (read.kind) {
    case Kind::needMore: FUZZ_CHECK(end < 0 && pending.size() <= SingleInstance::kMaxMessageBytes); break;
    case Kind::tooLong: FUZZ_CHECK(end < 0 && pending.size() > SingleInstance::kMaxMessageBytes); break;
    case Kind::notUtf8: FUZZ_CHECK(end >= 0 && read.consumed == end + 1); break;
    case Kind::line:
        FUZZ_CHECK(end >= 0 && read.consumed == end + 1);
        FUZZ_CHECK(read.message.toUtf8() == pending.left(end));
        break;
    }
    // What a forwarding start sends: the message as UTF-8 and a break.
    const QString message = QString::fromUtf8(pending).remove(QLatin1Char('\n'));
    const QByteArray line = message.toUtf8();
    if (line.size() <= SingleInstance::kMaxMessageBytes) {
        const LocalSingleInstance::LineRead back = LocalSingleInstance::readLine(line + '\n');
        FUZZ_CHECK(back.kind == Kind::line && back.message == message);
    }
    return 0;
}
