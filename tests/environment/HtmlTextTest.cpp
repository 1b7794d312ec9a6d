/*
 * Tests parseHtml, which turns HTML into a sequence of HtmlRun values (styled text with an
 * optional link, line breaks, paragraph breaks and picture indices), together with plainText,
 * pictureIndex and openableLink. The helpers text, brk and picture build expected runs. describe
 * flattens any run sequence into one string, so expected and actual are compared as text and a
 * mismatch prints readably. Every test loops over a table of named cases and streams the name or
 * input into the failure message.
 */
#include "presentation/HtmlText.h"

#include <gtest/gtest.h>

using namespace pb;

namespace {

using Kind = HtmlRun::Kind;

// Builds a text run with optional bold, italic and link, leaving kind at its default.
HtmlRun text(std::string t, bool bold = false, bool italic = false, std::string link = {}) {
    HtmlRun r;
    r.text = std::move(t);
    r.bold = bold;
    r.italic = italic;
    r.link = std::move(link);
    return r;
}
HtmlRun brk(Kind kind) {
    HtmlRun r;
    r.kind = kind;
    return r;
}
// A picture run has no text, only the image-list index and the link it sits in.
HtmlRun picture(int index, std::string link = {}) {
    HtmlRun r;
    r.kind = Kind::Picture;
    r.picture = index;
    r.link = std::move(link);
    return r;
}

// Encodes runs as "[text|b|i|link]", "<br>", "<p>" and "<img N|link>". Flags are always appended
// in the same order, so equal strings mean equal runs.
std::string describe(const std::vector<HtmlRun>& runs) {
    std::string out;
    for (const HtmlRun& r : runs) {
        switch (r.kind) {
        case Kind::Text:
            out += "[" + r.text + (r.bold ? "|b" : "") + (r.italic ? "|i" : "") +
                   (r.link.empty() ? "" : "|" + r.link) + "]";
            break;
        case Kind::LineBreak:
            out += "<br>";
            break;
        case Kind::ParagraphBreak:
            out += "<p>";
            break;
        case Kind::Picture:
            out += "<img " + std::to_string(r.picture) + (r.link.empty() ? "" : "|" + r.link) + ">";
            break;
        }
    }
    return out;
}

} // namespace

// Expected plain text per input. Whitespace runs collapse to one space, breaks never gain
// neighbouring spaces, nested block tags give one paragraph break, table cells are joined by a
// space and rows by a newline, and malformed markup is kept as text rather than dropped.
TEST(parseHtml, ShowsThePlainTextOfEachInput) {
    const struct {
        const char* name;
        std::string html;
        std::string plain;
    } cases[] = {
        {"empty", "", ""},
        {"plain words", "Descrizione non trovata.", "Descrizione non trovata."},
        {"whitespace collapses", "  a \t\n b\r\n\r\nc  ", "a b c"},
        {"line breaks", "a<BR>b<br/>c<br />", "a\nb\nc\n"},
        {"no space after a break", "a<br>   b", "a\nb"},
        {"no space before a break", "a   <br>b", "a\nb"},
        {"paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo"},
        {"no paragraph before the first text", "<html><body><p>x</p></body></html>", "x"},
        {"blocks count once", "a<div><p><div>b</div></p></div>c", "a\n\nb\n\nc"},
        {"named entities", "&amp; &lt;b&gt; &quot;q&quot; &apos;", "& <b> \"q\" '"},
        {"entities in upper case", "&AMP;&LT;", "&<"},
        {"nbsp does not collapse", "a&nbsp;&nbsp;b",
         "a\xC2\xA0\xC2\xA0"
         "b"},
        {"numeric entities", "&#65;&#x42;&#X63;&#8364;&#128512;",
         "ABc\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"numeric without semicolon", "&#65B", "AB"},
        {"invalid code points", "&#0;&#xD800;&#99999999999;",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"unknown entity stays", "&copy; & x &# &;", "&copy; & x &# &;"},
        {"lone angle brackets", "a < b > c <3 </ d", "a < b > c <3 </ d"},
        {"unknown tags are skipped", "<font color=red>red</font><span>s</span>", "reds"},
        {"comments and declarations", "<!DOCTYPE html><!-- <b>x</b> -->a<?xml?>b", "ab"},
        {"unfinished comment", "a<!-- b", "a"},
        {"unfinished tag shows nothing", "a<b class=\"x", "a"},
        {"title, style, script hidden",
         "<head><title>T</title><style>p{}</style></head><script>x<y</script>body", "body"},
        {"script without end", "a<script>alert(1)", "a"},
        {"headings", "<h1>Title</h1>text", "Title\n\ntext"},
        {"list items", "<ul><li>a</li><li>b</li></ul>c", "a\nb\n\nc"},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
         "a b\nc"},
        {"pictures show no text", "<img src=\"0\">x<IMG SRC=\"IDX:1\">", "x"},
        {"control characters dropped",
         std::string("a\x01\x7F"
                     "b"),
         "ab"},
        {"attributes with '>' in quotes", "<a href=\"x>y\" title='>'>link</a>", "link"},
        {"the alert of an update",
         "<IMG src=\"0\"><B><A href=\"http://www.example.com\">Quendo S.r.l.</A></B><BR>"
         "<BR>E' disponibile una nuova versione.<BR><BR>Applicazione: KORDAX"
         "<BR>Versione disponibile: 5.1.3.121",
         "Quendo S.r.l.\n\nE' disponibile una nuova versione.\n\nApplicazione: KORDAX\n"
         "Versione disponibile: 5.1.3.121"},
    };
    // plainText flattens the runs that parseHtml produced, so these cases check both together.
    for (const auto& c : cases)
        EXPECT_EQ(plainText(parseHtml(c.html)), c.plain) << c.name;
}

// Expected run sequences per input. Stray closing tags are ignored, and an href is trimmed and has
// its entities decoded. Whitespace keeps the style in force where it was read, so the space
// between two links carries no link.
TEST(parseHtml, KeepsStylesLinksAndPictures) {
    const struct {
        const char* name;
        std::string html;
        std::vector<HtmlRun> runs;
    } cases[] = {
        {"bold and italic nest",
         "a<b>b<i>c</i></b><em>d</em><strong>e</strong>",
         {text("a"), text("b", true), text("c", true, true), text("d", false, true),
          text("e", true)}},
        {"stray closing tags", "</b></i>a</a>", {text("a")}},
        {"a link",
         "see <a href=\" https://x.example/p?a=1&amp;b=2 \">here</a>.",
         {text("see "), text("here", false, false, "https://x.example/p?a=1&b=2"), text(".")}},
        {"unquoted href",
         "<A HREF=mailto:a@b.example>m</A>",
         {text("m", false, false, "mailto:a@b.example")}},
        {"anchor without href is no link", "<a name=top>t</a>", {text("t")}},
        {"space between links stays outside",
         "<a href=u>x</a> <a href=v>y</a>",
         {text("x", false, false, "u"), text(" "), text("y", false, false, "v")}},
        {"space takes the style where it was met", "<b>a </b>b", {text("a ", true), text("b")}},
        {"picture in a link", "<a href=u><img src=2></a>", {picture(2, "u")}},
        {"only image-list pictures",
         "<img src=\"logo.png\"><img src=\"file:///c:/x.bmp\">"
         "<img src=\"http://h/0\"><img>x",
         {text("x")}},
        {"breaks",
         "a<p>b<br>c",
         {text("a"), brk(Kind::ParagraphBreak), text("b"), brk(Kind::LineBreak), text("c")}},
        {"paragraph then break",
         "<p>a</p><br>b",
         {text("a"), brk(Kind::ParagraphBreak), brk(Kind::LineBreak), text("b")}},
        {"alert's first line",
         "<IMG src=\"0\"><B><A href=\"http://v\">Q</A></B><BR>",
         {picture(0), text("Q", true, false, "http://v"), brk(Kind::LineBreak)}},
    };
    // Compared through describe, so a failure shows both sequences as readable strings.
    for (const auto& c : cases)
        EXPECT_EQ(describe(parseHtml(c.html)), describe(c.runs)) << c.name;
}

// A source is a picture only if it is plain digits or "IDX:" (any case) followed by digits, after
// surrounding spaces are trimmed. A sign, trailing letters, a repeated prefix, another scheme or a
// seven-digit number all give no index.
TEST(pictureIndex, ReadsNumbersAndIdxNamesOnly) {
    const struct {
        std::string source;
        std::optional<int> index;
    } cases[] = {
        {"0", 0},
        {"4", 4},
        {"IDX:1", 1},
        {"idx:12", 12},
        {" 3 ", 3},
        {"", std::nullopt},
        {"IDX:", std::nullopt},
        {"-1", std::nullopt},
        {"1a", std::nullopt},
        {"a.png", std::nullopt},
        {"1234567", std::nullopt},
        {"file:0", std::nullopt},
        {"IDX:IDX:1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureIndex(c.source), c.index) << '"' << c.source << '"';
}

// Only http, https and mailto targets are openable, with the scheme matched in any case after
// trimming. A bare host, local paths, share paths and every other scheme are refused.
TEST(openableLink, OpensWebAndMailAddressesOnly) {
    const struct {
        std::string target;
        bool openable;
    } cases[] = {
        {"http://www.example.com", true},
        {"HTTPS://example.com/a", true},
        {" mailto:info@example.com ", true},
        {"javascript:alert(1)", false},
        {"file:///bin/sh", false},
        {"/usr/bin/xterm", false},
        {"C:\\Windows\\system32\\cmd.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"ms-settings:", false},
        {"www.example.com", false},
        {"", false},
        {"http", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openableLink(c.target), c.openable) << '"' << c.target << '"';
}
