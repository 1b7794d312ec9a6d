#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pb {

// One piece of the small HTML the alert and the description page show: text
// in one style, a line break, a paragraph break, or a picture of the window's
// image list.
struct HtmlRun {
    enum class Kind { Text, LineBreak, ParagraphBreak, Picture };
    Kind kind = Kind::Text;
    std::string text; // UTF-8, Text only; whitespace already collapsed
    bool bold = false;
    bool italic = false;
    std::string link; // the target of the enclosing link; empty outside links
    int picture = -1; // Picture only: the index in the image list

    bool operator==(const HtmlRun&) const = default;
};

// Reads the small HTML into runs: B/STRONG, I/EM, A HREF, BR, P, IMG SRC,
// block elements as paragraphs, headings bold; the entities &amp; &lt; &gt;
// &quot; &apos; &nbsp; and numeric ones. Unknown tags are skipped, the content
// of HEAD, TITLE, SCRIPT and STYLE too. Whitespace collapses as in a browser.
// Pictures come only from the image list (see pictureIndex): nothing the text
// names is ever read from a file or fetched. Never throws on any input.
std::vector<HtmlRun> parseHtml(std::string_view html);

// The text the runs show: "\n" for a line break, "\n\n" for a paragraph
// break, nothing for a picture.
std::string plainText(const std::vector<HtmlRun>& runs);

// The image-list index an IMG source names: "3" or "IDX:3" ("idx:" too);
// nothing for any other source.
std::optional<int> pictureIndex(std::string_view source);

// Links from outside data open through the desktop only for web and mail
// addresses (http, https, mailto), never for local files or programs.
bool openableLink(std::string_view target);

} // namespace pb
