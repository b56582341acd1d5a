// The catalogue parsers: the first byte picks one, the rest is its input. What a
// decoder accepts, its stored form gives back unchanged.
#include "FuzzSupport.h"
#include "catalogs/AIProvider.h"
#include "catalogs/Language.h"
#include "catalogs/ProfessionCatalog.h"
#include "catalogs/StyleCatalogue.h"
#include "catalogs/ToneCatalog.h"

#include <QJsonDocument>
#include <QStringList>

// Runs one catalogue decoder on arbitrary bytes and checks what it accepts. The first byte selects
// a case in LLVMFuzzerTestOneInput, the case checks the order or fields its decoder promises, and
// roundTrip then passes the list through the stored form. Server replies are also round-tripped
// through the stored form, the one encoding used here. Decoders that hand back an error text go
// through reported as well.
FUZZ_INITIALIZE

namespace {
// The first byte is taken modulo parserCount, so 13 % 11 = 2 selects storedStyles. Keep
// parserCount last, and add new entries just before it so that the existing ones keep their
// values.
enum Parser : uint8_t {
    providersReply,
    providersCache,
    storedStyles,
    storedRules,
    languagesCache,
    languagesReply,
    tonesReply,
    tonesCache,
    professionsReply,
    professionsCache,
    stylesReply,
    parserCount
};

// Turns the catalogue's JSON into bytes, the form languagesFromJson reads, so that it can serve as
// roundTrip's encoder.
QByteArray languagesJson(const QList<Language>& languages) {
    return QJsonDocument(LanguageCatalog::toJson(languages)).toJson(QJsonDocument::Compact);
}

// decode(encode(list)) == list, and once more from that.
template <typename T, typename Encode, typename Decode>
void roundTrip(const QList<T>& list, Encode encode, Decode decode) {
    // The encoder's output must be accepted by the decoder; a list that can be read but not read
    // back would be lost at the next start from the cache.
    const auto again = decode(encode(list));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == list);
    // This pass starts from the decoded copy, so a difference that == overlooks still shows if it
    // makes the next decode fail or differ.
    const auto third = decode(encode(*again));
    FUZZ_CHECK(third && *third == *again);
}

// A failed decode always says why.
template <typename T>
void reported(const std::optional<T>& decoded, const QString& error) {
    // Checked in one direction only: an error text beside a successful decode is not looked at.
    if (!decoded) FUZZ_CHECK(!error.isEmpty());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no selector, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const auto parser = static_cast<Parser>(data[0] % parserCount);
    const QByteArray input = fuzz::bytes(data + 1, size - 1);

    // The lambdas give roundTrip plain one-argument calls, whatever further parameters the
    // catalogue functions take.
    const auto providersEncode = [](const QList<AIProvider>& l) { return AIProviders::encodeCache(l); };
    const auto providersDecode = [](const QByteArray& b) { return AIProviders::decodeCache(b); };
    const auto stylesEncode = [](const QList<Style>& l) { return StyleCatalogue::encodeStyles(l); };
    const auto stylesDecode = [](const QByteArray& b) { return StyleCatalogue::decodeStyles(b); };
    const auto languagesDecode = [](const QByteArray& b) { return LanguageCatalog::languagesFromJson(b); };
    const auto tonesEncode = [](const QList<ToneGroup>& l) { return ToneCatalog::encodeCache(l); };
    const auto tonesDecode = [](const QByteArray& b) { return ToneCatalog::decodeCache(b); };
    const auto professionsEncode = [](const QList<Profession>& l) { return ProfessionCatalog::encodeCache(l); };
    const auto professionsDecode = [](const QByteArray& b) { return ProfessionCatalog::decodeCache(b); };

    switch (parser) {
    case providersReply:
        if (const auto providers = AIProviders::decodeReply(input)) {
            // A provider read from a reply carries its name as its id.
            for (const AIProvider& p : *providers) FUZZ_CHECK(p.id == p.name);
            QList<AIProvider> sorted = *providers;
            AIProviders::sortByDisplayName(sorted);
            // Sorting a copy must change nothing, which shows that decodeReply hands the list out
            // already in display order.
            FUZZ_CHECK(sorted == *providers);
            roundTrip(*providers, providersEncode, providersDecode);
        }
        break;
    case providersCache:
        if (const auto providers = AIProviders::decodeCache(input)) roundTrip(*providers, providersEncode, providersDecode);
        break;
    case storedStyles:
        if (const auto styles = StyleCatalogue::decodeStyles(input)) roundTrip(*styles, stylesEncode, stylesDecode);
        break;
    case storedRules:
        if (const auto rules = StyleCatalogue::decodeRules(input))
            roundTrip(
                *rules, [](const QList<AppTranslationRule>& l) { return StyleCatalogue::encodeRules(l); },
                [](const QByteArray& b) { return StyleCatalogue::decodeRules(b); });
        break;
    case languagesCache:
        if (const auto languages = LanguageCatalog::languagesFromJson(input))
            roundTrip(*languages, languagesJson, languagesDecode);
        break;
    case languagesReply:
        if (const auto languages = LanguageCatalog::languagesFromReply(input)) {
            // Called only to see that a name can be made for whatever codes were accepted; the
            // result is not checked.
            for (const Language& l : *languages) (void)l.displayName();
            roundTrip(*languages, languagesJson, languagesDecode);
        }
        break;
    case tonesReply: {
        QString error;
        const auto groups = ToneCatalog::parseReply(input, &error);
        reported(groups, error);
        if (groups) {
            // Only the known groups, each once, in their fixed order.
            const QStringList order{"general", "professional", "informal", "emotional", "creative"};
            qsizetype last = -1;
            for (const ToneGroup& g : *groups) {
                const qsizetype at = order.indexOf(g.key);
                // indexOf gives -1 for an unknown key, which is never above last. The keys
                // general, informal give 0, 2 and pass; informal, professional give 2, 1 and fail,
                // and a repeated key fails as equal. Groups may be absent.
                FUZZ_CHECK(at > last);
                last = at;
            }
            roundTrip(*groups, tonesEncode, tonesDecode);
        }
        break;
    }
    case tonesCache: {
        QString error;
        // The cache has to explain a refusal as the reply does, but the order of its groups is not
        // checked.
        const auto groups = ToneCatalog::decodeCache(input, &error);
        reported(groups, error);
        if (groups) roundTrip(*groups, tonesEncode, tonesDecode);
        break;
    }
    case professionsReply: {
        QString error;
        const auto professions = ProfessionCatalog::parseReply(input, &error);
        reported(professions, error);
        if (professions) {
            // Sorted already: sorting again changes nothing.
            QList<Profession> sorted = *professions;
            ProfessionCatalog::sortProfessions(sorted);
            FUZZ_CHECK(sorted == *professions);
            roundTrip(*professions, professionsEncode, professionsDecode);
        }
        break;
    }
    case professionsCache:
        if (const auto professions = ProfessionCatalog::decodeCache(input))
            roundTrip(*professions, professionsEncode, professionsDecode);
        break;
    case stylesReply: {
        QString error;
        const auto groups = StyleCatalogue::decodeCatalogue(input, &error);
        reported(groups, error);
        if (groups) {
            QList<Style> items;
            for (const StyleCatalogueGroup& g : *groups) {
                // Each style repeats its group's label as its category, so the group can still be
                // told once the items are in one flat list.
                for (const Style& s : g.items) FUZZ_CHECK(s.category == g.label && !s.id.isNull());
                // encodeStyles takes a flat list, so the groups are joined first; a group without
                // items leaves no trace in the round trip.
                items += g.items;
            }
            roundTrip(items, stylesEncode, stylesDecode);
        }
        break;
    }
    // Not reached, since the modulo stays below parserCount; it lets the switch name each
    // enumerator.
    case parserCount:
        break;
    }
    return 0;
}
