// The clipboard's text/html as another application offers it, turned into the
// selected text: a text found is neither empty nor padded.
#include "FuzzSupport.h"
#include "delivery/SelectedTextCapture.h"

FUZZ_INITIALIZE

namespace {
// A clipboard that offers one HTML value.
class HtmlClipboard final : public Pasteboard {
public:
    explicit HtmlClipboard(QByteArray html) : html_(std::move(html)) {}
    QStringList types() override { return {kHtml}; }
    std::optional<QByteArray> data(const QString& type) override {
        if (type == kHtml) return html_;
        return std::nullopt;
    }
    std::optional<QString> string() override { return std::nullopt; }
    void clearContents() override {}
    bool setString(const QString&) override { return false; }
    void setContents(const Snapshot&) override {}
    qint64 changeCount() override { return 0; }
    int ownDataRequests() override { return 0; }

private:
    QByteArray html_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HtmlClipboard clipboard(fuzz::bytes(data, size));
    const std::optional<QString> text = SelectedTextCapture::extractHTMLContent(clipboard);
    if (!text) return 0;
    FUZZ_CHECK(!text->isEmpty());
    FUZZ_CHECK(*text == text->trimmed());
    return 0;
}
