// The small HTML of alerts and description pages: the runs it yields are well
// formed, and the plain text read back from its own escaped form is the same.
#include "FuzzSupport.h"

#include "presentation/HtmlText.h"

using namespace pb;

namespace {

// Escapes &, < and > as entities and turns each newline into <br>, leaving every other character
// as it is; "a<b\nc" becomes "a&lt;b<br>c". Parsing this output should give back the plain text it
// was made from.
std::string escaped(const std::string& plain) {
    std::string out;
    for (char c : plain) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html = fuzz::text(data, size);
    const std::vector<HtmlRun> runs = parseHtml(html);

    bool lineStart = true; // no text yet on this line
    bool pictures = false;
    const HtmlRun* previous = nullptr;
    // Each run is checked against the one before it, so style and spacing rules hold across run
    // boundaries as well as within a run.
    for (const HtmlRun& run : runs) {
        switch (run.kind) {
        case HtmlRun::Kind::Text:
            if (run.text.empty())
                fuzz::fail("an empty text run");
            if (run.text.find_first_of("\n\r\t\f") != std::string::npos)
                fuzz::fail("whitespace left in '" + run.text + "'");
            if (lineStart && run.text[0] == ' ')
                fuzz::fail("a line starts with a space: '" + run.text + "'");
            // Two neighbouring text runs with the same bold, italic and link should have been
            // merged into one.
            if (previous && previous->kind == HtmlRun::Kind::Text && previous->bold == run.bold &&
                previous->italic == run.italic && previous->link == run.link)
                fuzz::fail("two runs of one style side by side");
            // A space ending one run and another starting the next make a double space, even when
            // the two runs differ in style.
            if (previous && previous->kind == HtmlRun::Kind::Text &&
                previous->text.back() == ' ' && run.text[0] == ' ')
                fuzz::fail("two spaces in a row");
            if (run.text.find("  ") != std::string::npos)
                fuzz::fail("two spaces in '" + run.text + "'");
            lineStart = false;
            break;
        case HtmlRun::Kind::Picture:
            if (run.picture < 0)
                fuzz::fail("a negative picture index");
            pictures = true;
            lineStart = false;
            break;
        case HtmlRun::Kind::ParagraphBreak:
            // Together with the check after the loop, a paragraph break may only sit between other
            // runs and never next to another paragraph break.
            if (!previous || previous->kind == HtmlRun::Kind::ParagraphBreak)
                fuzz::fail("a paragraph break first or twice");
            lineStart = true;
            break;
        // Repeated line breaks are allowed; they only reset the line start.
        case HtmlRun::Kind::LineBreak:
            lineStart = true;
            break;
        }
        previous = &run;
    }
    if (previous && previous->kind == HtmlRun::Kind::ParagraphBreak)
        fuzz::fail("a paragraph break last");

    // A space before a picture stays; without pictures, text reads back the same.
    if (!pictures) {
        // Round trip: runs give plain text, which is escaped, parsed again and flattened; both
        // texts must be equal.
        const std::string plain = plainText(runs);
        const std::string again = plainText(parseHtml(escaped(plain)));
        if (again != plain)
            fuzz::fail("'" + plain + "' reads back as '" + again + "'");
    }

    (void)openableLink(html);
    (void)pictureIndex(html);
    return 0;
}
