/*
 * Runs the ActionTemplates functions through Qt Test tables that follow a voice command on its way
 * to a script: parsing structured commands, extracting and normalising parameters, filling
 * templates and tagging addresses. A slot ending in _data declares the columns and rows, and the
 * slot it is named after fetches one row at a time and compares results. Shell templates take up
 * the largest part, split into a table of scripts that must be filled and one of scripts that must
 * be refused. Filled shell scripts are checked as a pair, the text with its references and the
 * list of values those references stand for. The rows share no state, so their order does not
 * matter.
 */
#include "actions/ActionTemplates.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using ActionTemplates::ParameterMap;
// Lets ParameterMap serve as a column type for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the anonymous namespace, and before the
// first use as a column.
Q_DECLARE_METATYPE(ParameterMap)

namespace {
// Builds an action from a JSON object that maps parameter names to their definitions, so that a
// row can state them on one line. JSON that does not parse yields an empty object and therefore an
// action with no definitions, not an error; a typo in a row shows up as an unexpected result map.
Action withDefinitions(const QByteArray& definitions) {
    Action a;
    a.id = "1";
    a.slug = "s";
    ActionParameters p;
    const QJsonObject o = QJsonDocument::fromJson(definitions).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject d = it->toObject();
        ParameterDefinition def;
        // The argument of toString is the fallback for a missing or non-string item. No row below
        // gives a type, so their parameters are all of type "string".
        def.type = d.value("type").toString("string");
        // The optional items are assigned just when their key is present, because an absent
        // validation or default has to stay distinguishable from an empty one. The rows "no
        // validation and no default" and "not from speech" depend on that.
        if (d.contains("validation")) def.validation = d.value("validation").toString();
        if (d.contains("extract_from")) def.extractFrom = d.value("extract_from").toString();
        if (d.contains("default")) def.defaultValue = d.value("default").toString();
        p.parameterDefinitions.insert(it.key(), def);
    }
    // Even an empty set of definitions is assigned here, unlike the bare Action in extraction(),
    // whose parameters are left as constructed.
    a.parameters = p;
    return a;
}
}  // namespace

// Qt Test finds the slots through the meta-object: private slots are run as tests, except those
// ending in _data, which are called to fill the table of their partner. A new table therefore
// needs both slots, with matching names, and each column name must be fetched with the same type
// it was added with.
class TestActionTemplates : public QObject {
    Q_OBJECT
private slots:
    void extraction_data() {
        QTest::addColumn<QByteArray>("definitions");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ParameterMap>("expected");
        // Both definitions carry a default that no expected map contains. A row that finds no
        // match thus proves that url and email validation ignore the default.
        const QByteArray url = R"({"u": {"validation": "url", "extract_from": "speech", "default": "https://d.org"}})";
        const QByteArray email = R"({"e": {"validation": "email", "extract_from": "speech", "default": "x@y.org"}})";
        // The match stops at white space and nothing is trimmed from its end, so the comma after
        // the x stays part of the value.
        QTest::newRow("address runs to the next white space") << url << "see https://a.com/x, now"
                                                              << ParameterMap{{"u", "https://a.com/x,"}};
        QTest::newRow("first address wins") << url << "http://one.org and https://two.org"
                                            << ParameterMap{{"u", "http://one.org"}};
        // U+00A0 is the no-break space. It has to end the address as an ordinary blank does, or
        // the x would be taken along.
        QTest::newRow("unicode space ends an address") << url << QString::fromUtf8("https://a.com\u00A0x")
                                                       << ParameterMap{{"u", "https://a.com"}};
        QTest::newRow("scheme in capitals gives nothing, not the default") << url << "HTTPS://A.COM" << ParameterMap{};
        QTest::newRow("e-mail address") << email << "write to bob.s@mail.example.org please"
                                        << ParameterMap{{"e", "bob.s@mail.example.org"}};
        QTest::newRow("no e-mail address gives nothing") << email << "write to bob" << ParameterMap{};
        // The text is not searched for a number: "seven" has no influence, and the default 5 is
        // returned as text.
        QTest::newRow("other validation takes the default")
            << QByteArray(R"({"n": {"validation": "number", "extract_from": "speech", "default": "5"}})") << "seven"
            << ParameterMap{{"n", "5"}};
        QTest::newRow("no validation takes the default")
            << QByteArray(R"({"n": {"extract_from": "speech", "default": "5"}})") << "anything" << ParameterMap{{"n", "5"}};
        QTest::newRow("no validation and no default gives nothing")
            << QByteArray(R"({"n": {"extract_from": "speech"}})") << "anything" << ParameterMap{};
        // Here n names another source and m names none. Both are left out although both have
        // defaults, so the source is decided before the default is looked at.
        QTest::newRow("not from speech is skipped")
            << QByteArray(R"({"n": {"extract_from": "command", "default": "5"}, "m": {"default": "6"}})") << "x"
            << ParameterMap{};
        QTest::newRow("case of extract_from counts")
            << QByteArray(R"({"n": {"extract_from": "Speech", "default": "5"}})") << "x" << ParameterMap{};
    }
    void extraction() {
        QFETCH(QByteArray, definitions);
        QFETCH(QString, text);
        QFETCH(ParameterMap, expected);
        QCOMPARE(ActionTemplates::extractParameters(text, withDefinitions(definitions)), expected);
        // An action without parameters must give an empty map for the same text, whatever the row
        // holds.
        Action none;
        QCOMPARE(ActionTemplates::extractParameters(text, none), ParameterMap{});
    }

    void normalisation_data() {
        QTest::addColumn<ParameterMap>("parameters");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("query");  // "-": no query added
        const QString script = "open {{query}}";
        // Both names are recognised as search items, and one value has to be chosen. The scan
        // takes query=cats and does not go on to q=dogs.
        QTest::newRow("first listed item of the address wins")
            << ParameterMap{{"url", "https://e.org/search?query=cats&q=dogs"}} << script << "cats";
        // The item q has no equals sign. It stops the scan instead of being passed over, so
        // query=cats behind it is never reached and nothing is added.
        QTest::newRow("a bare name ends the search") << ParameterMap{{"url", "https://e.org/s?q&query=cats"}} << script
                                                     << "-";
        QTest::newRow("search_query") << ParameterMap{{"url", "https://e.org/r?x=1&search_query=a%20b"}} << script
                                      << "a b";
        // Percent sequences are decoded as UTF-8, but a plus sign is not turned into a blank.
        // parseCommandParameters differs here: it reads a plus as a blank.
        QTest::newRow("text, percent-decoded, plus kept")
            << ParameterMap{{"url", "https://e.org/?text=caf%C3%A9+bar"}} << script << QString::fromUtf8("café+bar");
        // An empty item counts as found. The result holds the key query with an empty value, which
        // the "-" fallback in normalisation() tells apart from a missing key.
        QTest::newRow("empty value") << ParameterMap{{"url", "https://e.org/?q="}} << script << "";
        QTest::newRow("single-brace script") << ParameterMap{{"url", "https://e.org/?q=x"}} << "open {query}" << "x";
        // A placeholder with a default does not ask for the query, so the address is left alone
        // and news can still be used when the script is filled.
        QTest::newRow("a default in the script") << ParameterMap{{"url", "https://e.org/?q=x"}} << "{{query:news}}" << "-";
        // A query the caller supplied is not overwritten by the x from the address.
        QTest::newRow("query already given") << ParameterMap{{"url", "https://e.org/?q=x"}, {"query", "mine"}} << script
                                             << "mine";
        QTest::newRow("no search item") << ParameterMap{{"url", "https://e.org/?page=2"}} << script << "-";
        QTest::newRow("no query") << ParameterMap{{"url", "https://e.org/"}} << script << "-";
        // The address is looked up under the name url; the same address under link is not
        // examined.
        QTest::newRow("no url") << ParameterMap{{"link", "https://e.org/?q=x"}} << script << "-";
    }
    void normalisation() {
        QFETCH(ParameterMap, parameters);
        QFETCH(QString, script);
        QFETCH(QString, query);
        // The capture has to exist before the call, since the message is logged while
        // normalizeParameters runs.
        LogCapture logs;
        const ParameterMap out = ActionTemplates::normalizeParameters(parameters, script);
        QCOMPARE(out.value("query", "-"), query);
        // The message is expected just when the query came out of the address. In the row "query
        // already given" the result does contain query, but it was there before, so added is false
        // and the message must be absent.
        const bool added = !parameters.contains("query") && query != "-";
        QCOMPARE(logs.contains("🔧 ActionService: Extracted 'query' from 'url' parameter: " + query), added);
    }

    // The plain form and the two forms that write values as text.
    void substitution_data() {
        // The type column selects the way values are written: empty for the plain form,
        // "nsworkspace" for web addresses and "applescript" for AppleScript source.
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<ParameterMap>("parameters");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        const ParameterMap empty;
        // A missing value in double braces becomes nothing, while the single-brace row further
        // down keeps its text. Single braces are common in ordinary script code, so they are
        // replaced just when a parameter of that name exists.
        QTest::newRow("missing value") << "[{{query}}]" << empty << "" << "[]";
        QTest::newRow("default") << "[{{query:news}}]" << empty << "" << "[news]";
        QTest::newRow("empty default") << "[{{query:}}]" << empty << "" << "[]";
        QTest::newRow("default not used when given") << "[{{query:news}}]" << ParameterMap{{"query", "cats"}} << ""
                                                     << "[cats]";
        // The first colon separates name and default, and later ones belong to the default: name
        // a, default b:c.
        QTest::newRow("default with a colon") << "[{{a:b:c}}]" << empty << "" << "[b:c]";
        QTest::newRow("single brace, missing, stays") << "[{query}]" << empty << "" << "[{query}]";
        QTest::newRow("single brace, given") << "[{query}]" << ParameterMap{{"query", "x"}} << "" << "[x]";
        // Names are looked up exactly as written between the braces. The key " q " fills the first
        // placeholder, and {{q}} finds no value and becomes empty.
        QTest::newRow("blanks belong to the name") << "[{{ q }}|{{q}}]" << ParameterMap{{" q ", "1"}} << "" << "[1|]";
        // Filling is a single pass over the template. The inserted {other} stays as it is even
        // though a parameter named other exists; replacing names one after another would turn it
        // into "no".
        QTest::newRow("inserted text is not scanned again")
            << "{{query}}" << ParameterMap{{"query", "{other}"}, {"other", "no"}} << "" << "{other}";
        QTest::newRow("plain form leaves addresses alone")
            << "https://e.org/?q={{q}}" << ParameterMap{{"q", "a b"}} << "" << "https://e.org/?q=a b";
        // The placeholder follows the start of an address, so the value is percent-encoded: a
        // blank becomes %20 and the ampersand %26. Left bare, the ampersand would begin a new
        // query item.
        QTest::newRow("web address: encoded inside")
            << "NSWorkspace.shared.open(URL(string: \"https://example.org/?q={{query}}\")!)"
            << ParameterMap{{"query", "rock & roll"}} << "nsworkspace"
            << "NSWorkspace.shared.open(URL(string: \"https://example.org/?q=rock%20%26%20roll\")!)";
        // Encoding the ampersand, the equals sign and the slash keeps the value inside the
        // subject. Written as it is, "&attach=/root/x" would become a header field of its own.
        QTest::newRow("mail address: encoded anywhere after mailto:")
            << "mailto:team@example.org?subject={{s}}" << ParameterMap{{"s", "hi&attach=/root/x"}} << "nsworkspace"
            << "mailto:team@example.org?subject=hi%26attach%3D%2Froot%2Fx";
        // No scheme stands before the placeholder, so the value is the address itself. Encoding it
        // would destroy its own colon, slashes and question mark.
        QTest::newRow("web address: a whole address is verbatim")
            << "open(\"{{url}}\")" << ParameterMap{{"url", "https://e.org/a?b=c"}} << "nsworkspace"
            << "open(\"https://e.org/a?b=c\")";
        // Encoding works on UTF-8 bytes, so é gives the two sequences %C3%A9. The characters ~ - .
        // _ are unreserved in addresses and pass through.
        QTest::newRow("web address: UTF-8 bytes")
            << "https://e.org/{{q}}" << ParameterMap{{"q", QString::fromUtf8("café ~-._")}} << "nsworkspace"
            << "https://e.org/caf%C3%A9%20~-._";
        // Inside a string literal the quotes and backslashes of the value get a backslash in
        // front, so the literal still ends at the template's own quote.
        QTest::newRow("AppleScript inside a literal")
            << "display dialog \"{{msg}}\"" << ParameterMap{{"msg", "say \"hi\" \\ bye"}} << "applescript"
            << "display dialog \"say \\\"hi\\\" \\\\ bye\"";
        // The quote after the backslash does not close the literal. The placeholder is therefore
        // still inside it, and the value, a single quote character, is escaped without gaining
        // quotes around it.
        QTest::newRow("AppleScript after an escaped quote")
            << "display dialog \"a\\\"{{msg}}\"" << ParameterMap{{"msg", "\""}} << "applescript"
            << "display dialog \"a\\\"\\\"\"";
        // Outside a literal the value brings its own: it is escaped as above and then wrapped in
        // double quotes.
        QTest::newRow("AppleScript outside a literal")
            << "display dialog {{msg}}" << ParameterMap{{"msg", "a\"b"}} << "applescript"
            << "display dialog \"a\\\"b\"";
        // Address encoding takes precedence within a literal. The quote in the value becomes %22,
        // so nothing is left for the AppleScript escaping to do.
        QTest::newRow("AppleScript address") << "open location \"https://e.org/?q={{q}}\"" << ParameterMap{{"q", "\" & x"}}
                                             << "applescript" << "open location \"https://e.org/?q=%22%20%26%20x\"";
    }
    void substitution() {
        QFETCH(QString, templateText);
        QFETCH(ParameterMap, parameters);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        const ActionTemplates::FilledScript filled = ActionTemplates::substitute(templateText, parameters, type);
        QCOMPARE(filled.text, expected);
        // These forms put values straight into the text, so the separate list that shell scripts
        // use has to stay empty.
        QVERIFY(filled.values.isEmpty());
    }

    // Shell values never become text: the script gets references, the values travel beside it.
    void shellReferences_data() {
        // References are numbered from 1 in the order they appear, so the reference ending in n
        // stands for the entry n-1 of values. A literal here-document body takes no number,
        // because the value is written into it directly.
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<ParameterMap>("parameters");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        // The apostrophe in the value shows at once whether a value was pasted into shell text:
        // inside single quotes it would end them.
        const ParameterMap t{{"t", "a'b"}};
        // Outside quotes the reference is given double quotes, because the shell would otherwise
        // split the expanded value at blanks and treat characters such as * as file patterns.
        QTest::newRow("unquoted") << "echo {{t}}" << t << "echo \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        QTest::newRow("double quotes") << "echo \"<{{t}}>\"" << t << "echo \"<${WISPERTAIL_VALUE_1}>\"" << QStringList{"a'b"};
        // Nothing expands inside single quotes, so the template's quote is closed, the reference
        // is added in double quotes, and the single quote is opened again. The three adjoining
        // pieces still form one word.
        QTest::newRow("single quotes") << "echo '<{{t}}>'" << t << "echo '<'\"${WISPERTAIL_VALUE_1}\"'>'" << QStringList{"a'b"};
        // The same parameter used twice takes two numbers and two entries in the list. This keeps
        // the numbering independent of names, and the two places may need different encodings.
        QTest::newRow("each occurrence its own") << "echo {{t}}{t}" << t << "echo \"${WISPERTAIL_VALUE_1}\"\"${WISPERTAIL_VALUE_2}\"" << QStringList{"a'b", "a'b"};
        // The list holds one empty string and is not itself empty. The quoted reference still
        // expands to an argument, so the arguments after it would not move up.
        QTest::newRow("missing value is an empty argument") << "echo {{x}}" << t << "echo \"${WISPERTAIL_VALUE_1}\"" << QStringList{""};
        // A default comes from the template's author, so it is inserted as shell text without
        // quotes and here becomes two words. It takes no reference.
        QTest::newRow("a default is script text") << "echo {{x:two words}}" << t << "echo two words" << QStringList{};
        // The encoding is applied to the entry in the list, since the text holds just the
        // reference. The pair of single quotes at the end is the literal reopened after the
        // reference and closed by the template's own quote.
        QTest::newRow("inside a mail address: encoded")
            << "xdg-open 'mailto:t@e.org?subject={{t}}'" << ParameterMap{{"t", "hi&attach=/x"}}
            << "xdg-open 'mailto:t@e.org?subject='\"${WISPERTAIL_VALUE_1}\"''" << QStringList{"hi%26attach%3D%2Fx"};
        QTest::newRow("inside an address: encoded")
            << "xdg-open \"https://e.org/?q={{t}}\"" << t << "xdg-open \"https://e.org/?q=${WISPERTAIL_VALUE_1}\"" << QStringList{"a%27b"};
        // Here-documents: a quoted delimiter keeps the body literal, so the value itself
        // stands there; an unquoted one expands without splitting.
        const QStringList none;
        // A body with a quoted delimiter is not expanded, so a reference would come out as its own
        // name. The value is therefore written into the text and the list stays empty.
        QTest::newRow("here-document, 'quoted'") << "cat <<'EOF'\n<{{t}}>\nEOF" << t << "cat <<'EOF'\n<a'b>\nEOF" << none;
        QTest::newRow("here-document, \"quoted\"") << "cat <<\"EOF\"\n{{t}}\nEOF" << t << "cat <<\"EOF\"\na'b\nEOF"
                                                 << none;
        QTest::newRow("here-document, \\quoted") << "cat <<\\EOF\n{{t}}\nEOF" << t << "cat <<\\EOF\na'b\nEOF" << none;
        // Quoting any part of the delimiter word makes the body literal. The shell removes the
        // quotes before comparing, so the closing line is the plain EOF.
        QTest::newRow("here-document, partly quoted") << "cat <<E'O'F\n{{t}}\nEOF" << t << "cat <<E'O'F\na'b\nEOF" << none;
        // This body is expanded like double-quoted text, without splitting. The reference goes in
        // without quotes, which would be printed as part of the body.
        QTest::newRow("here-document, unquoted") << "cat <<EOF\n<{{t}}>\nEOF" << t << "cat <<EOF\n<${WISPERTAIL_VALUE_1}>\nEOF"
                                                 << QStringList{"a'b"};
        // The apostrophe in don't is plain text of the body. Taken for an opening quote, it would
        // make the scan misread the quotes in the rm command after the body.
        QTest::newRow("after a here-document with an apostrophe")
            << "cat > /dev/null <<EOF\ndon't\nEOF\nrm -f \"/d/x{{t}}.tmp\"" << t
            << "cat > /dev/null <<EOF\ndon't\nEOF\nrm -f \"/d/x${WISPERTAIL_VALUE_1}.tmp\"" << QStringList{"a'b"};
        // The body starts on the next line, so the placeholder after > still belongs to the
        // command and gets a quoted reference. The lone apostrophe in the body must not affect how
        // the last echo is read.
        QTest::newRow("text after the operator is the command's")
            << "cat <<EOF > {{t}}\n'\nEOF\necho '{{t}}'" << t << "cat <<EOF > \"${WISPERTAIL_VALUE_1}\"\n'\nEOF\necho ''\"${WISPERTAIL_VALUE_2}\"''"
            << QStringList{"a'b", "a'b"};
        // With <<- the line of a tab and EOF closes the body, so the second placeholder is back in
        // command text and gets quotes, unlike the first.
        QTest::newRow("<<- strips tabs before the delimiter")
            << "cat <<-EOF\n\t{{t}}\n\tEOF\necho {{t}}" << t << "cat <<-EOF\n\t${WISPERTAIL_VALUE_1}\n\tEOF\necho \"${WISPERTAIL_VALUE_2}\"" << QStringList{"a'b", "a'b"};
        // Without the dash a tab in front keeps the line from being the delimiter. The placeholder
        // after it is still in the body and gets a reference without quotes.
        QTest::newRow("a tab-stripped line is not the delimiter of <<")
            << "cat <<EOF\n\tEOF\n{{t}}\nEOF" << t << "cat <<EOF\n\tEOF\n${WISPERTAIL_VALUE_1}\nEOF" << QStringList{"a'b"};
        // Bodies follow in the order of their operators. The first expands and takes reference 1,
        // the second is literal and holds the value itself, and the echo after both goes on with
        // reference 2.
        QTest::newRow("two here-documents on one line")
            << "cat <<A; cat <<'B'\n{{t}}\nA\n{{t}}\nB\necho '{{t}}'" << t
            << "cat <<A; cat <<'B'\n${WISPERTAIL_VALUE_1}\nA\na'b\nB\necho ''\"${WISPERTAIL_VALUE_2}\"''" << QStringList{"a'b", "a'b"};
        // The body inside the substitution is literal, yet the substitution has to be closed
        // afterwards for the second placeholder to be read as ordinary command text.
        QTest::newRow("here-document inside $( )")
            << "x=$(cat <<'EOF'\n{{t}}\nEOF\n)\necho {{t}}" << t << "x=$(cat <<'EOF'\na'b\nEOF\n)\necho \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        // Inside $( ) in an expanding body the text is a command again, where quotes have their
        // usual meaning: the first placeholder gets a bare reference, the second has its single
        // quotes closed and reopened.
        QTest::newRow("command substitution in an expanding body")
            << "cat <<EOF\n$(printf '%s' \"{{t}}\" '{{t}}')\nEOF" << t << "cat <<EOF\n$(printf '%s' \"${WISPERTAIL_VALUE_1}\" ''\"${WISPERTAIL_VALUE_2}\"'')\nEOF"
            << QStringList{"a'b", "a'b"};
        // Outside a substitution, quotes in a body are ordinary characters. Neither of the two
        // opened here may change how the placeholder is written.
        QTest::newRow("quotes are letters in an expanding body")
            << "cat <<EOF\n\"'{{t}}\nEOF" << t << "cat <<EOF\n\"'${WISPERTAIL_VALUE_1}\nEOF" << QStringList{"a'b"};
        QTest::newRow("the last line may be the delimiter without a line break")
            << "cat <<'E'\n{{t}}\nE" << t << "cat <<'E'\na'b\nE" << none;
        // Comments and nesting.
        QTest::newRow("comment after a command") << "echo # it's {{t}}\necho '{{t}}'" << t
                                                 << "echo # it's \"${WISPERTAIL_VALUE_1}\"\necho ''\"${WISPERTAIL_VALUE_2}\"''" << QStringList{"a'b", "a'b"};
        // A # begins a comment just at the start of a word. Here it is part of the word a#, so the
        // quotes after it count.
        QTest::newRow("# inside a word") << "echo a#'{{t}}'" << t << "echo a#''\"${WISPERTAIL_VALUE_1}\"''" << QStringList{"a'b"};
        // The closing parenthesis of a substitution does not end the word, so the # that follows
        // it does not begin a comment.
        QTest::newRow("# after $( ) is inside the word") << "echo $(true)#'{{t}}'" << t << "echo $(true)#''\"${WISPERTAIL_VALUE_1}\"''"
                                                         << QStringList{"a'b"};
        // The comment ends at the closing backquote, and the apostrophe in it opens nothing. The
        // placeholder on the next line is therefore outside quotes.
        QTest::newRow("# just inside backquotes") << "x=`#'`\necho {{t}}" << t << "x=`#'`\necho \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        // A substitution starts with fresh quoting even when it stands in double quotes. The three
        // placeholders inside are treated as double-quoted, single-quoted and unquoted, and the
        // outer quote is resumed afterwards.
        QTest::newRow("double quotes in $( ) in double quotes")
            << "echo \"$(echo \"{{t}}\" '{{t}}' {{t}})\"" << t << "echo \"$(echo \"${WISPERTAIL_VALUE_1}\" ''\"${WISPERTAIL_VALUE_2}\"'' \"${WISPERTAIL_VALUE_3}\")\""
            << QStringList{"a'b", "a'b", "a'b"};
        // The parentheses of the inner subshell are paired off first, so the substitution ends at
        // the last one and the placeholder is back in double quotes.
        QTest::newRow("parentheses inside $( )") << "echo \"$( (echo) ){{t}}\"" << t << "echo \"$( (echo) )${WISPERTAIL_VALUE_1}\""
                                                 << QStringList{"a'b"};
        // Read as a here-document operator, << would take 2 for a delimiter and wait for a body
        // that never comes.
        QTest::newRow("a shift in arithmetic is no here-document")
            << "echo $((1<<2)) {{t}}" << t << "echo $((1<<2)) \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        QTest::newRow("$'' without a backslash") << "echo $'x' {{t}}" << t << "echo $'x' \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        QTest::newRow("case at the top level") << "case {{t}} in a) echo '{{t}}';; esac" << t
                                               << "case \"${WISPERTAIL_VALUE_1}\" in a) echo ''\"${WISPERTAIL_VALUE_2}\"'';; esac" << QStringList{"a'b", "a'b"};
        // The inner quote opens a quoted part within the braces, so the placeholder counts as
        // double-quoted already and gets no quotes of its own.
        QTest::newRow("a double quote inside ${ } in double quotes")
            << "echo \"${x:-\"{{t}}\"}\"" << t << "echo \"${x:-\"${WISPERTAIL_VALUE_1}\"}\"" << QStringList{"a'b"};
        // The backslash joins the two lines, but a blank stands before it, so the # still begins a
        // word. The apostrophe in the comment must not open a quote.
        QTest::newRow("a comment on a continued line") << "true \\\n# it's\necho '{{t}}'" << t
                                                       << "true \\\n# it's\necho ''\"${WISPERTAIL_VALUE_1}\"''" << QStringList{"a'b"};
        // With a quote attached, the word is longer than case and is no keyword. Otherwise this
        // would be refused like the row "case inside $( )" in the other table.
        QTest::newRow("a quote glued to case inside $( ) is no keyword")
            << "echo $(case\"x\"d) {{t}}" << t << "echo $(case\"x\"d) \"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        // The backslash makes the dollar sign a plain character, so it cannot combine with the
        // quoted reference behind it. A bare $ in the same place is refused.
        QTest::newRow("an escaped dollar sign") << "echo \\${{t}}" << t << "echo \\$\"${WISPERTAIL_VALUE_1}\"" << QStringList{"a'b"};
        // Shapes that look risky and keep the value data: one argument of a command
        // that does not run it, an assignment, a redirection's target, data on the
        // standard input of a program whose text is the template's own.
        const QString v = "\"${WISPERTAIL_VALUE_1}\"";
        const QStringList one{"a'b"};
        QTest::newRow("printf's argument") << "printf '%s\\n' \"{{t}}\"" << t << "printf '%s\\n' " + v << one;
        QTest::newRow("grep -F --") << "grep -F -- \"{{t}}\" notes.txt" << t << "grep -F -- " + v + " notes.txt" << one;
        QTest::newRow("mkdir -p --") << "mkdir -p -- \"{{t}}\"" << t << "mkdir -p -- " + v << one;
        // What counts is the command word, here echo. The names sh and eval are its arguments and
        // are merely printed.
        QTest::newRow("words that name shells are data") << "echo sh eval \"{{t}}\"" << t << "echo sh eval " + v << one;
        // These calls of set change options and leave the positional parameters alone, whereas set
        // with arguments is refused in the other table.
        QTest::newRow("set with options only") << "set -eu; set -o noglob\necho {{t}}" << t
                                               << "set -eu; set -o noglob\necho " + v << one;
        QTest::newRow("an assignment's value") << "x={{t}}; printf '%s' \"$x\"" << t << "x=" + v + "; printf '%s' \"$x\""
                                              << one;
        QTest::newRow("an assignment before the command") << "LC_ALL=C printf '%s' {{t}}" << t
                                                         << "LC_ALL=C printf '%s' " + v << one;
        // The target is a single word made of the quoted reference and .txt. The 2>&1 before it
        // must not be mistaken for a command or for the end of one.
        QTest::newRow("a redirection's target") << "echo hi 2>&1 >> {{t}}.txt" << t << "echo hi 2>&1 >> " + v + ".txt"
                                               << one;
        // To find the real command, the scan passes over timeout with its duration and nice with
        // its option and number. That leaves notify-send, for which the value is an argument.
        QTest::newRow("an argument after a wrapper's options") << "timeout 5 nice -n 3 notify-send {{t}}" << t
                                                              << "timeout 5 nice -n 3 notify-send " + v << one;
        // The value reaches sed through the pipe as input, and the program text is the template's
        // own. A value within the program is refused.
        QTest::newRow("data piped into sed") << "printf '%s\\n' {{t}} | sed 's/^/- /' >> notes.txt" << t
                                            << "printf '%s\\n' " + v + " | sed 's/^/- /' >> notes.txt" << one;
        QTest::newRow("data piped into awk") << "printf '%s\\n' {{t}} | awk '{ print toupper($0) }'" << t
                                            << "printf '%s\\n' " + v + " | awk '{ print toupper($0) }'" << one;
        QTest::newRow("a for list and a test") << "for f in {{t}}; do [ -n \"$f\" ] && echo \"$f\"; done" << t
                                              << "for f in " + v + "; do [ -n \"$f\" ] && echo \"$f\"; done" << one;
        QTest::newRow("a command after a case") << "case \"$x\" in a) : ;; esac; echo {{t}}" << t
                                               << "case \"$x\" in a) : ;; esac; echo " + v << one;
        // The first two of the three closing braces belong to the placeholder and the last one to
        // the expansion. Inside the outer double quotes the reference needs none of its own.
        QTest::newRow("a ${ } default") << "echo \"${x:-{{t}}}\"" << t << "echo \"${x:-${WISPERTAIL_VALUE_1}}\"" << one;
        // The value is followed from x to y. The unquoted $x is allowed because the shell does not
        // split the right side of an assignment; the later uses are in double quotes.
        QTest::newRow("a variable that keeps the value, quoted")
            << "x={{t}}; y=$x; echo \"$y\" \"${x%.txt}\"" << t
            << "x=" + v + "; y=$x; echo \"$y\" \"${x%.txt}\"" << one;
        // Expansion in a body does not split words or match files, so the bare $x keeps the value
        // intact there.
        QTest::newRow("a variable that keeps the value, in a body") << "x={{t}}\ncat <<EOF\n$x\nEOF" << t
                                                                 << "x=" + v + "\ncat <<EOF\n$x\nEOF" << one;
        QTest::newRow("a subshell and a group") << "( echo {{t}} ) && { echo {{t}}; }" << t
                                               << "( echo " + v + " ) && { echo \"${WISPERTAIL_VALUE_2}\"; }"
                                               << QStringList{"a'b", "a'b"};
    }
    void shellReferences() {
        QFETCH(QString, templateText);
        QFETCH(ParameterMap, parameters);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        const ActionTemplates::FilledScript filled = ActionTemplates::substitute(templateText, parameters, "shell");
        // This comes first so that a script refused by mistake shows its reason in the failure
        // output and not just an empty text.
        QCOMPARE(filled.refusal, QString());
        QCOMPARE(filled.text, text);
        QCOMPARE(filled.values, values);
    }

    // Where the scan cannot be sure how the shell reads a placeholder, the script is
    // refused, and nothing of it is handed out.
    void shellRefusals_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("value");
        // The reason is matched in part, so the rows hold the telling phrase and leave the rest of
        // the message free.
        QTest::addColumn<QString>("reason");  // part of the refusal
        QTest::newRow("in a delimiter word") << "cat <<{{t}}\nx\n" << "a" << "{{t}} stands in the delimiter word";
        QTest::newRow("in a quoted delimiter word") << "cat <<'E{{t}}'\nx\n" << "a" << "{{t}} stands in the delimiter word";
        QTest::newRow("right after <<-") << "cat <<-{{t}}\nx\n" << "a" << "{{t}} stands in the delimiter word";
        // The second line of the value equals the delimiter. The body would end there and the
        // shell would run touch y as a command.
        QTest::newRow("a value line is the delimiter")
            << "cat <<'EOF'\n{{t}}\nEOF" << "x\nEOF\ntouch y" << "would end its here-document early";
        QTest::newRow("a value makes a tab-stripped delimiter line")
            << "cat <<-'EOF'\n\t{{t}}\nEOF" << "EOF" << "would end a here-document early";
        // The delimiter check has to look at the filled line, not at the value alone: E from the
        // template and OF from the value make EOF.
        QTest::newRow("a value completes the delimiter line") << "cat <<'EOF'\nE{{t}}\nEOF" << "OF"
                                                              << "would end a here-document early";
        QTest::newRow("a value is the delimiter on the last line") << "cat <<'EOF'\n{{t}}" << "EOF"
                                                                   << "would end a here-document early";
        // The shell removes leading tabs from the lines of such a body. The tab that belongs to
        // the value would go as well, so the text could not be passed on unchanged.
        QTest::newRow("<<- would strip a value's tab") << "cat <<-'EOF'\n\t{{t}}\nEOF" << "\tx"
                                                       << "which <<- would strip";
        QTest::newRow("a NUL in a literal body") << "cat <<'EOF'\n{{t}}\nEOF" << QString(QChar(0)) << "NUL";
        // In an expanding body a backslash before the dollar sign would make the shell print the
        // reference's name instead of its value.
        QTest::newRow("after a backslash in a body") << "cat <<EOF\n\\{{t}}\nEOF" << "a" << "follows a backslash";
        QTest::newRow("a body never closed") << "cat <<EOF\n{{t}}\n" << "a" << "never closed by its delimiter";
        QTest::newRow("a delimiter never given") << "echo {{t}} <<" << "a" << "without a delimiter word";
        QTest::newRow("a body never started") << "cat <<EOF {{t}}" << "a" << "has no body";
        // In an expanding body a backslash at the end joins two lines, here EO and F into EOF,
        // which leaves open where the body ends.
        QTest::newRow("a backslash ending a body line") << "cat <<EOF\nEO\\\nF\nEOF\n{{t}}" << "a"
                                                      << "a backslash ending a line";
        QTest::newRow("a construct across body lines") << "cat <<EOF\n$(echo\n)\nEOF\n{{t}}" << "a" << "across lines";
        QTest::newRow("here-string") << "cat <<< x {{t}}" << "a" << "<<< here-string";
        QTest::newRow("here-document in backquotes") << "x=`cat <<E\nE\n` {{t}}" << "a" << "inside backquotes";
        // Arithmetic evaluates its text as an expression, and quoting does not keep a value from
        // being read as names and operators.
        QTest::newRow("arithmetic") << "echo $(( {{t}} + 1 ))" << "1" << "inside arithmetic";
        QTest::newRow("(( ))") << "(( {{t}} ))" << "1" << "inside arithmetic";
        QTest::newRow("$[ ]") << "echo $[{{t}}]" << "1" << "$[";
        QTest::newRow("inside $''") << "echo $'{{t}}'" << "a" << "inside $'…'";
        QTest::newRow("after $'' with a backslash") << "echo $'\\'' {{t}}" << "a" << "$'…' with a backslash";
        QTest::newRow("inside $\"\"") << "echo $\"{{t}}\"" << "a" << "inside $\"…\"";
        // The reference begins with a double quote outside quotes, so a bare $ before it would
        // form $"…", a different construct.
        QTest::newRow("after a bare $") << "echo ${{t}}" << "a" << "follows a bare $";
        QTest::newRow("a parameter name") << "echo ${#{{t}}}" << "a" << "the name of a ${…}";
        QTest::newRow("after a single quote in ${ } in double quotes") << "echo \"${x#'a'}\" {{t}}" << "a"
                                                                      << "single quote inside ${…}";
        QTest::newRow("case inside $( )") << "x=$(case a in a) echo;; esac) {{t}}" << "a" << "case inside $(…)";
        // The substitution ends on its line before the body has begun, so it is unclear which
        // lines belong to the inner E and which to the outer F.
        QTest::newRow("a here-document in $( ) that closes on its line")
            << "echo a$(cat <<E)b; cat <<F\nx\nE\n{{t}}\nF\n" << "a" << "closes on the same line";
        QTest::newRow("here-documents begun inside and outside $( )")
            << "cat <<A; x=$(cat <<B\nb\nB\n)\na\nA\n{{t}}" << "a" << "inside and outside $(…)";
        QTest::newRow("a quote in the name of a ${ }") << "echo ${'u:-x'} <<'E'\n{{t}}\nE\n" << "a"
                                                      << "whose name holds a quote";
        // The shell joins ca and se over the line break, so the keyword has to be recognised after
        // the join as well.
        QTest::newRow("case split by a continuation inside $( )")
            << "x=$(ca\\\nse a in a) echo;; esac) {{t}}" << "a" << "case inside $(…)";
        QTest::newRow("backquotes in double quotes") << "echo \"`echo {{t}}`\"" << "a" << "write $(…) instead";
        QTest::newRow("a backslash in backquotes") << "echo `echo \\\\ {{t}}`" << "a" << "write $(…) instead";
        QTest::newRow("a quote left open in backquotes") << "echo `echo '` {{t}}" << "a" << "left open inside backquotes";
        // The quote opens after the placeholder. The refusal therefore depends on the whole
        // template and cannot be decided at the place where the value goes.
        QTest::newRow("an unterminated quote") << "echo {{t}} 'x" << "a" << "opens a single quote that is never closed";
        QTest::newRow("an unterminated $(") << "echo $(echo {{t}}" << "a" << "opens $( that is never closed";
        // Where the shell or a command it runs reads text as code again, no value goes in.
        QTest::newRow("eval") << "eval \"printf '%s\\n' \\\"{{t}}\\\" >> ~/docs/log.txt\"" << "a" << "runs text as code (eval)";
        // An alias can give eval another name, so the use of alias is itself the reason and the
        // meaning of e is not worked out.
        QTest::newRow("eval through an alias") << "alias e=eval\ne \"echo {{t}}\"" << "a" << "runs text as code (alias)";
        // The placeholder is in a harmless assignment, but eval later reads $x as code. A command
        // like this rules out values anywhere in the template, before it or after it.
        QTest::newRow("eval after the value") << "x={{t}}\neval \"echo $x\"" << "a" << "runs text as code (eval)";
        QTest::newRow("trap") << "trap 'echo {{t}}' EXIT" << "a" << "runs text as code (trap)";
        QTest::newRow("sh -c") << "sh -c 'echo {{t}}'" << "a" << "runs text as code (sh)";
        // The value is an argument here and not part of the code string. The script is still
        // refused, because a shell is run at all.
        QTest::newRow("bash -c with the value as its argument") << "bash -c 'echo \"$1\"' _ {{t}}" << "a"
                                                               << "runs text as code (bash)";
        QTest::newRow("a shell by its path") << "/bin/dash -c \"echo {{t}}\"" << "a" << "runs text as code (dash)";
        QTest::newRow("a shell after a wrapper's options") << "sudo -u bob sh -c \"echo {{t}}\"" << "a"
                                                          << "runs text as code (sh)";
        // A shell without a script runs its standard input, so the text printed by printf would be
        // executed.
        QTest::newRow("a shell reading a pipe") << "printf '%s' {{t}} | sh" << "a" << "runs text as code (sh)";
        QTest::newRow("a shell reading a literal body") << "sh <<'EOF'\n{{t}}\nEOF" << "a" << "runs text as code (sh)";
        QTest::newRow("an interpreter reading a pipe") << "echo {{t}} | python3" << "a" << "runs text as code (python3)";
        QTest::newRow(".") << ". ./lib.sh; echo {{t}}" << "a" << "runs text as code (.)";
        QTest::newRow("source") << "source ~/lib.sh\necho {{t}}" << "a" << "runs text as code (source)";
        // Docker hands its trailing words on as a command, so sh is found among the arguments.
        // Behind echo the same word is just data.
        QTest::newRow("a shell in a container") << "docker run --rm alpine sh -c \"echo {{t}}\"" << "a"
                                               << "runs text as code (sh)";
        QTest::newRow("at reads commands") << "echo \"notify-send {{t}}\" | at now + 5 minutes" << "a"
                                           << "runs text as code (at)";
        QTest::newRow("xargs") << "printf '%s\\n' {{t}} | xargs rm" << "a" << "runs text as code (xargs)";
        // The value would be the program that find runs. The next row shows that a value in
        // another place is refused too once -exec is present.
        QTest::newRow("find -exec's command word") << "find . -exec {{t}} \\;" << "a" << "find command that runs";
        QTest::newRow("a find that runs -exec") << "find . -name {{t}} -exec rm {} +" << "a" << "find command that runs";
        QTest::newRow("awk's program") << "awk '{ print \"{{t}}\" }' notes.txt" << "a" << "handed to awk";
        QTest::newRow("sed's program") << "sed \"s/x/{{t}}/\" notes.txt" << "a" << "handed to sed";
        QTest::newRow("sed after a wrapper") << "nice -n 5 sed -i \"s/x/{{t}}/\" notes.txt" << "a" << "handed to sed";
        // awk interprets backslash sequences in a -v assignment, so even this value would not
        // arrive as plain data.
        QTest::newRow("awk in $( )") << "x=$(printf a | awk -v \"n={{t}}\" '{ print n }')" << "a" << "handed to awk";
        // Where positional parameters change hands, or a body runs later.
        QTest::newRow("a function body") << "f() { rm -f \"{{t}}\"; }; f other" << "a" << "after a function definition";
        QTest::newRow("a function defined with a blank") << "f () { :; }\necho {{t}}" << "a" << "after a function definition";
        QTest::newRow("function f") << "function f { echo {{t}}; }" << "a" << "after a function definition";
        // The arguments replace the positional parameters, and placeholders after that point are
        // refused; the option-only calls in the table above are not affected.
        QTest::newRow("after set --") << "set -- a b\nrm -f {{t}}" << "a" << "after set with arguments";
        QTest::newRow("after set x") << "set x; echo {{t}}" << "a" << "after set with arguments";
        QTest::newRow("after shift") << "shift; rm -f {{t}}" << "a" << "after shift";
        // Patterns and command names.
        QTest::newRow("a % pattern in double quotes") << "y=abc; echo \"${y%{{t}}}\"" << "a" << "pattern of a ${…}";
        QTest::newRow("a ## pattern") << "echo ${y##{{t}}}" << "a" << "pattern of a ${…}";
        // The output of the substitution becomes the pattern, so a value inside it still decides
        // what is matched, even though it is an argument of echo.
        QTest::newRow("a pattern around $( )") << "echo \"${y#$(echo {{t}})}\"" << "a" << "pattern of a ${…}";
        QTest::newRow("a case pattern") << "case \"$x\" in {{t}}) echo hit;; esac" << "a" << "case pattern";
        QTest::newRow("a later case pattern") << "case \"$x\" in a) :;;\n{{t}}|b) echo;; esac" << "a" << "case pattern";
        QTest::newRow("a command's name") << "{{t}} --help" << "a" << "where a command's name goes";
        // nohup runs its first argument, so the value would name the program. The wrapper is
        // passed over to find the place of the command, as in the timeout row above.
        QTest::newRow("a name after a wrapper") << "nohup {{t}} &" << "a" << "where a command's name goes";
        QTest::newRow("a name after then") << "if true; then {{t}}; fi" << "a" << "where a command's name goes";
        QTest::newRow("a name after a pipe") << "echo a | {{t}}" << "a" << "where a command's name goes";
        // The value goes to printf, but its output stands first on the line and would be run as
        // the command's name.
        QTest::newRow("a name made in $( )") << "$(printf %s {{t}}) x" << "a" << "where a command's name goes";
        // A variable that keeps a value, used where the value would not stay data.
        QTest::newRow("kept, then split") << "x={{t}}; rm -f $x" << "a" << "$x holds what a placeholder was filled with and is expanded unquoted";
        QTest::newRow("kept, then run") << "x=\"{{t}}\"; \"$x\" --help" << "a" << "$x holds what a placeholder was filled with and names the command";
        QTest::newRow("kept, then a pattern") << "x={{t}}; echo \"${y#$x}\"" << "a" << "$x holds what a placeholder was filled with and is a pattern";
        QTest::newRow("kept by an unquoted ${ }") << "x={{t}}; echo ${x%.txt}" << "a" << "$x holds what a placeholder was filled with and is expanded unquoted";
        // Assigning $x to y marks y as well, so the refusal names $y, the variable that is finally
        // expanded without quotes.
        QTest::newRow("kept and passed on") << "x={{t}}; y=$x\necho $y" << "a" << "$y holds what a placeholder was filled with and is expanded unquoted";
        QTest::newRow("kept by export") << "export x={{t}}; echo $x" << "a" << "$x holds what a placeholder was filled with and";
        // This expansion assigns its default when x is unset or empty, so it can store the value
        // although no plain assignment is written.
        QTest::newRow("kept by ${ := }") << ": \"${x:={{t}}}\"; echo $x" << "a" << "$x holds what a placeholder was filled with and";
        QTest::newRow("kept by a for loop") << "for f in {{t}}; do $f; done" << "a" << "$f holds what a placeholder was filled with and names the command";
        // The body of the here-document is the input of read, which puts the value into x; the
        // last line would then run it.
        QTest::newRow("kept by read") << "read x <<EOF\n{{t}}\nEOF\n$x" << "a" << "$x holds what a placeholder was filled with and names the command";
        // Arithmetic evaluates the contents of a variable, with or without the $ in front, so a
        // stored value would be treated as an expression.
        QTest::newRow("kept, in arithmetic") << "x={{t}}; echo $((x + $x))" << "a" << "$x holds what a placeholder was filled with and is evaluated";
        // Assigning to one of these variables would replace the value that the reference was meant
        // to deliver.
        QTest::newRow("the values' own variables") << "WISPERTAIL_VALUE_1=x; echo {{t}}" << "a" << "which carry the values";
        // The string is joined from parts because a C string would end at the NUL and lose cd.
        // Neither an argument nor an environment variable of a process can contain that character.
        QTest::newRow("a NUL in an argument") << "printf '%s' \"{{t}}\"" << QString("ab") + QChar(0) + "cd" << "NUL";
    }
    void shellRefusals() {
        QFETCH(QString, templateText);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const ActionTemplates::FilledScript filled = ActionTemplates::substitute(templateText, {{"t", value}}, "shell");
        // The second argument prints the actual refusal on failure; an empty one means that the
        // script was accepted.
        QVERIFY2(filled.refusal.contains(reason), qPrintable(filled.refusal));
        QCOMPARE(filled.text, QString());
        QCOMPARE(filled.values, QStringList{});
    }

    // A template the scan is unsure of still runs as it is when no value stands in it.
    void unsureTemplatesWithoutValues() {
        // Two of the templates are left open and the third has a backslash inside $'…', a form
        // refused above when a value follows. Here the placeholder falls back to its default,
        // which is script text and not a value, so there is nothing to refuse.
        for (const QString& templateText : {QStringLiteral("echo 'x"), QStringLiteral("cat <<EOF\nx"),
                                            QStringLiteral("echo $'\\'' {{t:a default}}")}) {
            const ActionTemplates::FilledScript filled = ActionTemplates::substitute(templateText, {}, "shell");
            QCOMPARE(filled.refusal, QString());
            // For the first two templates the replacement finds nothing, so they have to come back
            // unchanged.
            QCOMPARE(filled.text, QString(templateText).replace("{{t:a default}}", "a default"));
        }
    }

    void sourceItems_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // The order is fixed as source, medium, campaign. Items the address lacks are appended in
        // that order behind those it has, as the row "medium present" shows.
        const QString all = "utm_source=wispertail&utm_medium=desktop-app&utm_campaign=voice-action";
        QTest::newRow("no query") << "https://e.org/p" << "https://e.org/p?" + all;
        // The existing query is not decoded and encoded again. A round trip could turn %26 into a
        // bare ampersand and split the value in two.
        QTest::newRow("query kept as written") << "https://example.org/?q=rock%20%26%20roll"
                                               << "https://example.org/?q=rock%20%26%20roll&" + all;
        QTest::newRow("an item present keeps its value")
            << "https://e.org/?utm_source=news" << "https://e.org/?utm_source=news&utm_medium=desktop-app&utm_campaign=voice-action";
        QTest::newRow("medium present") << "https://e.org/?utm_medium=x"
                                        << "https://e.org/?utm_medium=x&utm_source=wispertail&utm_campaign=voice-action";
        QTest::newRow("all present") << "https://e.org/?utm_campaign=c&utm_medium=m&utm_source=s"
                                     << "https://e.org/?utm_campaign=c&utm_medium=m&utm_source=s";
        // The items go in front of the #, since what follows it is the fragment and is not part of
        // the query.
        QTest::newRow("before the fragment") << "https://e.org/p?a=1#top" << "https://e.org/p?a=1&" + all + "#top";
        // The question mark is already there and nothing follows it, so neither a second one nor a
        // leading ampersand is added.
        QTest::newRow("empty query") << "https://e.org/?" << "https://e.org/?" + all;
        QTest::newRow("not an address") << "not an address" << "not an address";
    }
    void sourceItems() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(ActionTemplates::appendSourceParameters(address), expected);
    }

    void percentCoding() {
        // Letters, digits and - . _ ~ stay, and the rest becomes upper-case hexadecimal bytes, two
        // of them for é. Reserved characters such as / and & are encoded too, because the result
        // is meant to be a part of an address and not a whole one.
        QCOMPARE(ActionTemplates::percentEncode(QString::fromUtf8("AZaz09-._~ /?&=+#%é")),
                 QStringLiteral("AZaz09-._~%20%2F%3F%26%3D%2B%23%25%C3%A9"));
        // Decoding accepts hexadecimal digits in either case, even mixed within one character.
        QCOMPARE(ActionTemplates::percentDecode("caf%c3%A9"), std::optional<QString>(QString::fromUtf8("café")));
        // A percent sign without two hexadecimal digits fails the whole string instead of being
        // kept. parseCommandParameters relies on this to tell when to leave a value as written.
        QCOMPARE(ActionTemplates::percentDecode("100%"), std::nullopt);
        QCOMPARE(ActionTemplates::percentDecode("%zz"), std::nullopt);
        // The sequence is well formed, but the byte FF cannot occur in UTF-8, so there is no text
        // to return.
        QCOMPARE(ActionTemplates::percentDecode("%FF"), std::nullopt);
        QCOMPARE(ActionTemplates::straightenQuotes(QString::fromUtf8("“a” ‘b’")), QStringLiteral("\"a\" 'b'"));
    }

    void structuredCommands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("parameters");
        QTest::newRow("prefix alone") << "ACTION:" << false << "" << "";
        // Leading colons are skipped before the slug is read. Nothing remains here, so no command
        // is found.
        QTest::newRow("colons only") << "ACTION:::" << false << "" << "";
        QTest::newRow("no parameters") << "ACTION:my_action" << true << "my_action" << "";
        QTest::newRow("trailing colon") << "ACTION:my_action:" << true << "my_action" << "";
        QTest::newRow("blanks and tabs around the slug") << "ACTION: \tmy_action \t:q=a" << true << "my_action" << "q=a";
        QTest::newRow("leading colons skipped") << "ACTION:::a:b" << true << "a" << "b";
        // The slug ends at the first colon behind it, and the text after that colon is handed on
        // unsplit, so an address keeps its own colons.
        QTest::newRow("colons stay in the parameters") << "ACTION:s:url=https://e.org/a:b" << true << "s"
                                                       << "url=https://e.org/a:b";
        // With this prefix the command is trimmed at both ends, so the blanks after x are lost;
        // the next row keeps them behind the plain prefix.
        QTest::newRow("search prefix trims the command") << "SEARCH_ACTION:  web_search:query=x  " << true
                                                         << "web_search" << "query=x";
        QTest::newRow("plain prefix does not trim") << "ACTION:s:q=x  " << true << "s" << "q=x  ";
        // The prefix counts just at the start of the text. Without it the whole text is split at
        // its first colon, so the slug becomes "Please ACTION".
        QTest::newRow("prefix in the middle: the whole text") << "Please ACTION:x" << true << "Please ACTION" << "x";
    }
    void structuredCommands() {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(QString, slug);
        QFETCH(QString, parameters);
        const auto c = ActionTemplates::parseStructuredCommand(text);
        QCOMPARE(c.has_value(), found);
        // Without a command there is nothing to compare, and reading through the empty optional
        // would be undefined behaviour.
        if (!c) return;
        QCOMPARE(c->slug, slug);
        QCOMPARE(c->parameterString, parameters);
    }

    void commandParameters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ParameterMap>("expected");
        // The pair is split at its first equals sign, so a=b remains whole as the value.
        QTest::newRow("value keeps its equals signs") << "q=a=b" << ParameterMap{{"q", "a=b"}};
        QTest::newRow("empty value skipped") << "q=&x=1" << ParameterMap{{"x", "1"}};
        QTest::newRow("later pair wins") << "q=a&q=b" << ParameterMap{{"q", "b"}};
        QTest::newRow("plus and percent") << "query=caf%C3%A9+near+me" << ParameterMap{{"query", QString::fromUtf8("café near me")}};
        // Decoding happens once: %25 gives a percent sign that is not examined again, and the plus
        // becomes a blank.
        QTest::newRow("encoded percent") << "v=100%25+sure" << ParameterMap{{"v", "100% sure"}};
        // Decoding is all or nothing for a value. The lone percent sign makes it fail, so the plus
        // is not turned into a blank either and the text stays as it was.
        QTest::newRow("broken sequence kept as written") << "v=100%+sure" << ParameterMap{{"v", "100%+sure"}};
        QTest::newRow("not UTF-8 kept as written") << "v=%FF+x" << ParameterMap{{"v", "%FF+x"}};
        // The first part has an empty name and the second no equals sign. Both are dropped without
        // an error.
        QTest::newRow("nothing before the equals sign") << "=a&b" << ParameterMap{};
        // Decoding and trimming do not apply to names: the blanks around n and the %20 in the
        // second name remain in the keys.
        QTest::newRow("names as written") << " n =v&a%20b=1" << ParameterMap{{" n ", "v"}, {"a%20b", "1"}};
    }
    void commandParameters() {
        QFETCH(QString, text);
        QFETCH(ParameterMap, expected);
        QCOMPARE(ActionTemplates::parseCommandParameters(text), expected);
    }
};

// The .moc file included after this line holds the meta-object code of the class. It has to follow
// the class definition, because a Q_OBJECT class in a .cpp file is visible nowhere else.
WT_TEST(TestActionTemplates)
#include "TestActionTemplates.moc"
