// The sentence the key test asks for, in the dictation language: one for each language
// the program offers for dictation (the built-in catalogue), English where none is known.
#include "onboarding/HotkeyTestStep.h"

#include <QHash>

namespace {
// The table is a local static, so it is built once, on the first call, and not at program start.
// C++ makes that first construction thread-safe, and later calls only hand back the same object.
const QHash<QString, QString>& sentences() {
    // Keys must be lower-case language codes without a region, because sampleSentence() reduces
    // its argument to that form before looking it up; an entry under "pt-BR" or "PT" would never
    // be found. Each code needs its own entry even where the sentence is the same, as for "bs" and
    // "hr". If a code is listed twice, the later sentence wins without a warning. Many sentences
    // hold non-ASCII letters, so the compiler has to read this source as UTF-8 or they come out
    // garbled.
    static const QHash<QString, QString> table = {
        {QStringLiteral("af"), QStringLiteral("Dit is my eerste diktaat, en dit werk goed.")},
        {QStringLiteral("ar"), QStringLiteral("هذا أول إملاء لي، وهو يعمل بشكل جيد.")},
        {QStringLiteral("hy"), QStringLiteral("Սա իմ առաջին թելադրությունն է, և այն լավ է աշխատում։")},
        {QStringLiteral("az"), QStringLiteral("Bu mənim ilk diktəmdir və yaxşı işləyir.")},
        {QStringLiteral("be"), QStringLiteral("Гэта мая першая дыктоўка, і яна добра працуе.")},
        {QStringLiteral("bs"), QStringLiteral("Ovo je moj prvi diktat i dobro radi.")},
        {QStringLiteral("bg"), QStringLiteral("Това е първата ми диктовка и работи добре.")},
        {QStringLiteral("ca"), QStringLiteral("Aquest és el meu primer dictat i funciona bé.")},
        {QStringLiteral("zh"), QStringLiteral("这是我的第一次听写，效果很好。")},
        {QStringLiteral("hr"), QStringLiteral("Ovo je moj prvi diktat i dobro radi.")},
        {QStringLiteral("cs"), QStringLiteral("Toto je můj první diktát a funguje dobře.")},
        {QStringLiteral("da"), QStringLiteral("Dette er min første diktering, og den virker godt.")},
        {QStringLiteral("nl"), QStringLiteral("Dit is mijn eerste dictaat en het werkt goed.")},
        {QStringLiteral("en"), HotkeyTestStep::kSample},
        {QStringLiteral("et"), QStringLiteral("See on minu esimene dikteerimine ja see töötab hästi.")},
        {QStringLiteral("fi"), QStringLiteral("Tämä on ensimmäinen saneluni, ja se toimii hyvin.")},
        {QStringLiteral("fr"), QStringLiteral("Ceci est ma première dictée, et elle fonctionne bien.")},
        {QStringLiteral("gl"), QStringLiteral("Este é o meu primeiro ditado e funciona ben.")},
        {QStringLiteral("ka"), QStringLiteral("ეს ჩემი პირველი კარნახია და კარგად მუშაობს.")},
        {QStringLiteral("de"), QStringLiteral("Das ist mein erstes Diktat, und es funktioniert gut.")},
        {QStringLiteral("el"), QStringLiteral("Αυτή είναι η πρώτη μου υπαγόρευση και λειτουργεί καλά.")},
        {QStringLiteral("he"), QStringLiteral("זו ההכתבה הראשונה שלי, והיא עובדת היטב.")},
        {QStringLiteral("hi"), QStringLiteral("यह मेरा पहला डिक्टेशन है, और यह अच्छी तरह काम करता है।")},
        {QStringLiteral("hu"), QStringLiteral("Ez az első diktálásom, és jól működik.")},
        {QStringLiteral("is"), QStringLiteral("Þetta er fyrsti upplesturinn minn og hann virkar vel.")},
        {QStringLiteral("id"), QStringLiteral("Ini adalah dikte pertama saya, dan berjalan dengan baik.")},
        {QStringLiteral("it"), QStringLiteral("Questo è il mio primo dettato e funziona bene.")},
        {QStringLiteral("ja"), QStringLiteral("これは私の初めての音声入力で、うまく動いています。")},
        {QStringLiteral("kk"), QStringLiteral("Бұл менің алғашқы диктантым, және ол жақсы жұмыс істейді.")},
        {QStringLiteral("ko"), QStringLiteral("이것은 저의 첫 받아쓰기이고, 잘 작동합니다.")},
        {QStringLiteral("lv"), QStringLiteral("Šis ir mans pirmais diktāts, un tas darbojas labi.")},
        {QStringLiteral("lt"), QStringLiteral("Tai mano pirmasis diktantas, ir jis veikia gerai.")},
        {QStringLiteral("lb"), QStringLiteral("Dat ass mäin éischt Diktat, an et funktionéiert gutt.")},
        {QStringLiteral("mk"), QStringLiteral("Ова е мојот прв диктат и работи добро.")},
        {QStringLiteral("ms"), QStringLiteral("Ini ialah imlak pertama saya, dan ia berfungsi dengan baik.")},
        {QStringLiteral("mt"), QStringLiteral("Din hija l-ewwel dettatura tiegħi, u taħdem tajjeb.")},
        {QStringLiteral("mi"), QStringLiteral("Ko tēnei taku whakahua tuatahi, ā, e pai ana te mahi.")},
        {QStringLiteral("mr"), QStringLiteral("हे माझे पहिले डिक्टेशन आहे, आणि ते चांगले काम करते.")},
        {QStringLiteral("mn"), QStringLiteral("Энэ бол миний анхны диктант бөгөөд сайн ажиллаж байна.")},
        {QStringLiteral("ne"), QStringLiteral("यो मेरो पहिलो डिक्टेसन हो, र यसले राम्रोसँग काम गर्छ।")},
        {QStringLiteral("no"), QStringLiteral("Dette er min første diktering, og den fungerer bra.")},
        {QStringLiteral("fa"), QStringLiteral("این اولین دیکته من است و به خوبی کار می‌کند.")},
        {QStringLiteral("pl"), QStringLiteral("To jest moje pierwsze dyktowanie i działa dobrze.")},
        {QStringLiteral("pt"), QStringLiteral("Este é o meu primeiro ditado e funciona bem.")},
        {QStringLiteral("ro"), QStringLiteral("Aceasta este prima mea dictare și funcționează bine.")},
        {QStringLiteral("ru"), QStringLiteral("Это моя первая диктовка, и она хорошо работает.")},
        {QStringLiteral("sr"), QStringLiteral("Ово је мој први диктат и добро ради.")},
        {QStringLiteral("sk"), QStringLiteral("Toto je môj prvý diktát a funguje dobre.")},
        {QStringLiteral("sl"), QStringLiteral("To je moj prvi narek in dobro deluje.")},
        {QStringLiteral("es"), QStringLiteral("Este es mi primer dictado y funciona bien.")},
        {QStringLiteral("sw"), QStringLiteral("Huu ni uandishi wangu wa kwanza kwa sauti, na unafanya kazi vizuri.")},
        {QStringLiteral("sv"), QStringLiteral("Det här är min första diktering, och den fungerar bra.")},
        {QStringLiteral("tl"), QStringLiteral("Ito ang aking unang pagdidikta, at maayos itong gumagana.")},
        {QStringLiteral("ta"), QStringLiteral("இது என் முதல் குரல் தட்டச்சு, இது நன்றாக வேலை செய்கிறது.")},
        {QStringLiteral("th"), QStringLiteral("นี่คือการพูดเพื่อพิมพ์ครั้งแรกของฉัน และมันทำงานได้ดี")},
        {QStringLiteral("tr"), QStringLiteral("Bu benim ilk dikte denemem ve iyi çalışıyor.")},
        {QStringLiteral("uk"), QStringLiteral("Це мій перший диктант, і він добре працює.")},
        {QStringLiteral("ur"), QStringLiteral("یہ میری پہلی ڈکٹیشن ہے، اور یہ اچھی طرح کام کرتی ہے۔")},
        {QStringLiteral("uz"), QStringLiteral("Bu mening birinchi diktovkam va u yaxshi ishlayapti.")},
        {QStringLiteral("vi"), QStringLiteral("Đây là lần đọc chính tả đầu tiên của tôi, và nó hoạt động tốt.")},
        {QStringLiteral("cy"), QStringLiteral("Dyma fy arddweud cyntaf, ac mae'n gweithio'n dda.")},
    };
    // The reference stays valid until static objects are destroyed at exit, so callers can use the
    // table without copying it.
    return table;
}
}  // namespace

// Cuts at the first hyphen, then at the first underscore, then lowers the case. "pt-BR" becomes
// "pt" at the first cut, which the second leaves alone; "zh_HK" passes the first cut whole and
// becomes "zh" at the second; "DE" has neither mark and only becomes "de". Regional forms
// therefore share one sentence.
QString HotkeyTestStep::sampleSentence(const QString& languageCode) {
    // "pt-BR", "zh_HK": the language part decides.
    const QString language = languageCode.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // A code with no entry, such as "eo", or an empty one falls back to the English sentence, so
    // the user always has something to say. The "en" entry is the same kSample, so the result does
    // not tell whether the language was found; sampleLanguages() answers that. The lookup with a
    // default adds nothing to the table.
    return sentences().value(language, kSample);
}

// Gives the bare codes, "en" included, as a new list on each call. QHash keeps no fixed order and
// it can differ between runs, so sort the list before showing it or comparing it with another. A
// regional code such as "pt-BR" is not in it even though sampleSentence() accepts one; reduce it
// to "pt" before checking.
QStringList HotkeyTestStep::sampleLanguages() { return sentences().keys(); }
