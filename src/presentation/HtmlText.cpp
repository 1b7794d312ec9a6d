/*
 * Turns a small subset of HTML into a flat list of styled runs in one pass. Parser::parse sends
 * markup through readTag and apply, which move bold and italic depth counters, the current link
 * and the pending paragraph flag. It sends characters and decoded entities through character,
 * which first emits any pending paragraph break or space through beginContent and then appends the
 * text. Adjacent text runs with the same style and link merge into one. plainText flattens runs
 * back to text, and pictureIndex and openableLink check IMG sources and link targets.
 */
#include "presentation/HtmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace pb {

namespace {

bool isSpace(char c) {
    // ASCII whitespace only. Bytes of UTF-8 multibyte sequences are never spaces, so they pass
    // through character as content.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    // ASCII-only lowering, so non-ASCII bytes compare and lower unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    // NUL, values past U+10FFFF and UTF-16 surrogates become U+FFFD, so a numeric entity never
    // writes a NUL byte or an invalid sequence.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the entity at html[pos] == '&' into out and returns the position
// after it; a text that is no known entity stays as it is.
std::size_t decodeEntity(std::string_view html, std::size_t pos, std::string& out) {
    std::size_t i = pos + 1;
    if (i < html.size() && html[i] == '#') {
        ++i;
        const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
        if (hex)
            ++i;
        // first marks where the digits begin. With no digits, as in "&#;" or "&#xg", only the '&'
        // is written and consumed, and the rest is read again as plain text.
        const std::size_t first = i;
        std::uint32_t value = 0;
        for (; i < html.size(); ++i) {
            const char c = html[i];
            int d;
            if (isDigit(c))
                d = c - '0';
            else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
                d = lower(c) - 'a' + 10;
            else
                break;
            // Past the last code point it stays invalid; no overflow.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d),
                                            0x110000);
        }
        if (i == first) {
            out += '&';
            return pos + 1;
        }
        appendUtf8(out, value);
        // The semicolon is optional: "&#65" and "&#65;" both give 'A', and the ';' is consumed
        // only when present.
        return (i < html.size() && html[i] == ';') ? i + 1 : i;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> named{{
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", "\xC2\xA0"},
    }};
    // A named entity needs its ';' at most four characters after the '&', the length of the
    // longest name. Names match regardless of case, so "&AMP;" gives '&' while "&amp" without ';'
    // stays text.
    const std::size_t semicolon = html.find(';', i);
    if (semicolon != std::string_view::npos && semicolon - i <= 4) {
        const std::string_view name = html.substr(i, semicolon - i);
        for (const auto& [n, text] : named)
            if (equalsNoCase(name, n)) {
                out += text;
                return semicolon + 1;
            }
    }
    // Any other text after '&', such as "&copy;", keeps the '&', and only that one character is
    // consumed.
    out += '&';
    return pos + 1;
}

// Used for attribute values, where markup is not recognised but entities are.
std::string decodeText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            i = decodeEntity(text, i, out);
        } else {
            out += text[i++];
        }
    }
    return out;
}

// One parsed tag. Attributes keep their order and any duplicates. An attribute written without '='
// has an empty value.
struct Tag {
    std::string name; // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes; // names lower case
    std::size_t end = 0;                                         // position after '>'

    // Linear search, so the first of duplicate attributes wins.
    std::optional<std::string> attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (k == n)
                return v;
        return std::nullopt;
    }
};

// Reads the tag at html[pos] == '<' followed by a letter or "/" and a letter;
// nothing when it has no end.
std::optional<Tag> readTag(std::string_view html, std::size_t pos) {
    Tag tag;
    std::size_t i = pos + 1;
    // markup calls this only after checking that pos + 1 holds a letter or a '/' followed by a
    // letter, so this index lies within the text.
    if (html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < html.size() && (isAlpha(html[i]) || isDigit(html[i])))
        ++i;
    tag.name = lowered(html.substr(nameStart, i - nameStart));
    while (i < html.size()) {
        const char c = html[i];
        if (c == '>') {
            tag.end = i + 1;
            return tag;
        }
        // Spaces and a '/' between attributes are skipped, so "<br/>" and "<br />" read as BR.
        if (isSpace(c) || c == '/') {
            ++i;
            continue;
        }
        const std::size_t keyStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/')
            ++i;
        if (i == keyStart) { // a stray '=': skip it
            ++i;
            continue;
        }
        std::string key = lowered(html.substr(keyStart, i - keyStart));
        std::size_t j = i;
        while (j < html.size() && isSpace(html[j]))
            ++j;
        std::string value;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && isSpace(html[j]))
                ++j;
            // A quoted value may hold '>' and spaces. An unclosed quote makes the whole tag
            // unreadable, and markup then drops the rest of the text.
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const std::size_t close = html.find(html[j], j + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                value = decodeText(html.substr(j + 1, close - j - 1));
                j = close + 1;
            } else {
                // An unquoted value ends only at whitespace or '>', so in "<a href=x/>" the value
                // is "x/".
                const std::size_t valueStart = j;
                while (j < html.size() && !isSpace(html[j]) && html[j] != '>')
                    ++j;
                value = decodeText(html.substr(valueStart, j - valueStart));
            }
            i = j;
        }
        tag.attributes.emplace_back(std::move(key), std::move(value));
    }
    return std::nullopt;
}

bool oneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class Parser {
public:
    // Each step consumes at least one character, because markup and decodeEntity return a position
    // past pos, so the loop always ends.
    std::vector<HtmlRun> parse(std::string_view html) {
        std::size_t i = 0;
        while (i < html.size()) {
            const char c = html[i];
            if (c == '<') {
                i = markup(html, i);
            } else if (c == '&') {
                std::string decoded;
                i = decodeEntity(html, i, decoded);
                // The decoded bytes pass through character one by one. "&nbsp;" (0xC2 0xA0)
                // therefore counts as content that never collapses, while "&#32;" becomes a
                // collapsible space.
                for (char d : decoded)
                    character(d);
            } else {
                character(c);
                ++i;
            }
        }
        // Moves the runs out, so each Parser serves a single parse; parseHtml builds a new one per
        // call.
        return std::move(runs_);
    }

private:
    // Returns the position after the markup at html[pos] == '<'.
    std::size_t markup(std::string_view html, std::size_t pos) {
        const std::string_view rest = html.substr(pos);
        // Searches from just after the '<'. A missing end marker swallows the rest of the text.
        auto skipPast = [&](std::string_view end) {
            const std::size_t at = html.find(end, pos + 1);
            return at == std::string_view::npos ? html.size() : at + end.size();
        };
        if (rest.substr(0, 4) == "<!--")
            return skipPast("-->");
        // Declarations such as "<!DOCTYPE ...>" and processing instructions such as "<?xml ...?>"
        // are skipped up to the next '>'.
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?'))
            return skipPast(">");
        const bool tagStart =
            rest.size() > 1 &&
            (isAlpha(rest[1]) || (rest[1] == '/' && rest.size() > 2 && isAlpha(rest[2])));
        // A '<' not starting a tag, as in "a < b" or "</ x", shows as text.
        if (!tagStart) {
            character('<');
            return pos + 1;
        }
        const std::optional<Tag> tag = readTag(html, pos);
        if (!tag)
            return html.size(); // an unfinished tag at the end shows nothing
        apply(*tag);
        // apply still sees the opening tag. The content up to the matching close is skipped
        // unparsed, and the closing tag itself never reaches apply.
        if (!tag->closing && oneOf(tag->name, {"script", "style", "title"}))
            return skipRawText(html, tag->end, tag->name);
        return tag->end;
    }

    // The content of an element that shows no text, up to its closing tag.
    static std::size_t skipRawText(std::string_view html, std::size_t from,
                                   const std::string& name) {
        // The closing tag is matched regardless of case. Without one, the rest of the text is
        // skipped.
        const std::string close = "</" + name;
        for (std::size_t i = from; i + close.size() <= html.size(); ++i)
            if (equalsNoCase(html.substr(i, close.size()), close)) {
                const std::size_t gt = html.find('>', i);
                return gt == std::string_view::npos ? html.size() : gt + 1;
            }
        return html.size();
    }

    void apply(const Tag& tag) {
        const std::string& n = tag.name;
        // Opening tags count up and closing tags count down, never below zero. In
        // "<b><b>x</b>y</b>" y stays bold, and a stray "</b>" changes nothing.
        const int step = tag.closing ? -1 : 1;
        if (n == "b" || n == "strong") {
            bold_ = std::max(0, bold_ + step);
        } else if (n == "i" || n == "em") {
            italic_ = std::max(0, italic_ + step);
        } else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            // A heading starts a paragraph on both its opening and its closing tag and adds bold
            // depth like B.
            paragraph();
            bold_ = std::max(0, bold_ + step);
        } else if (n == "a") {
            // Links do not nest: every A tag ends the current link. An opening one starts a new
            // link only when it has an href, kept trimmed but not checked here.
            link_.clear();
            if (!tag.closing)
                if (const auto href = tag.attribute("href"))
                    link_ = std::string(trimmed(*href));
        } else if (n == "br" && !tag.closing) {
            lineBreak();
        } else if (oneOf(n, {"p", "div", "ul", "ol", "dl", "table", "blockquote", "pre", "hr",
                             "center", "form", "address"})) {
            paragraph();
        } else if (oneOf(n, {"li", "tr", "dt", "dd"}) && !tag.closing) {
            // List items, table rows and definition terms start a new line unless one was just
            // started.
            if (!lineStart_)
                lineBreak();
        } else if (oneOf(n, {"td", "th"}) && !tag.closing) {
            // Table cells are separated by one pending space rather than a line.
            if (!lineStart_)
                space();
        } else if (n == "img" && !tag.closing) {
            // Only sources that pictureIndex accepts make a picture run; any other IMG is dropped.
            if (const auto src = tag.attribute("src"))
                if (const auto index = pictureIndex(*src))
                    picture(*index);
        }
    }

    void character(char c) {
        // Whitespace at the start of a line is dropped; elsewhere a run of it becomes one pending
        // space.
        if (isSpace(c)) {
            if (!lineStart_)
                space();
            return;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return; // control characters show nothing
        beginContent();
        appendText(std::string(1, c), bold_ > 0, italic_ > 0, link_);
    }

    // A space is kept in the style where it was met and written only when
    // more content follows on the same line.
    void space() {
        // Only the first space of a run sets the style. In "x <b> y" the space keeps the normal
        // style and only y is bold.
        if (!spacePending_) {
            spacePending_ = true;
            spaceBold_ = bold_ > 0;
            spaceItalic_ = italic_ > 0;
            spaceLink_ = link_;
        }
    }

    // A pending paragraph break is written before a pending space, and either is written only
    // because content now follows.
    void beginContent() {
        if (paragraphPending_) {
            paragraphPending_ = false;
            pushBreak(HtmlRun::Kind::ParagraphBreak);
        }
        if (spacePending_) {
            spacePending_ = false;
            appendText(" ", spaceBold_, spaceItalic_, spaceLink_);
        }
        lineStart_ = false;
    }

    void appendText(const std::string& text, bool bold, bool italic, const std::string& link) {
        if (!runs_.empty()) {
            HtmlRun& last = runs_.back();
            // Merges with the previous run only when it is text with the same bold, italic and
            // link. Pictures and breaks always end a text run.
            if (last.kind == HtmlRun::Kind::Text && last.bold == bold && last.italic == italic &&
                last.link == link) {
                last.text += text;
                return;
            }
        }
        HtmlRun run;
        run.text = text;
        run.bold = bold;
        run.italic = italic;
        run.link = link;
        runs_.push_back(std::move(run));
    }

    void picture(int index) {
        // A picture counts as content: it flushes pending breaks and spaces and carries the
        // current style and link.
        beginContent();
        HtmlRun run;
        run.kind = HtmlRun::Kind::Picture;
        run.picture = index;
        run.bold = bold_ > 0;
        run.italic = italic_ > 0;
        run.link = link_;
        runs_.push_back(std::move(run));
    }

    void pushBreak(HtmlRun::Kind kind) {
        HtmlRun run;
        run.kind = kind;
        runs_.push_back(std::move(run));
    }

    // Line breaks are never collapsed, so each BR adds one. A pending space before the break is
    // dropped.
    void lineBreak() {
        if (paragraphPending_) {
            paragraphPending_ = false;
            pushBreak(HtmlRun::Kind::ParagraphBreak);
        }
        spacePending_ = false;
        pushBreak(HtmlRun::Kind::LineBreak);
        lineStart_ = true;
    }

    // Paragraph breaks in a row count once, and none leads or ends the text.
    void paragraph() {
        spacePending_ = false;
        lineStart_ = true;
        // The flag is set only when some run exists and the last one is not already a paragraph
        // break, and it becomes a run only when content follows. "<p><p>x</p>" therefore yields
        // just the text "x".
        if (!runs_.empty() && runs_.back().kind != HtmlRun::Kind::ParagraphBreak)
            paragraphPending_ = true;
    }

    std::vector<HtmlRun> runs_;
    // Depth counters, not flags, so nested styles close correctly. lineStart_ is true at the start
    // and after every break and suppresses spaces there.
    int bold_ = 0;
    int italic_ = 0;
    std::string link_;
    bool lineStart_ = true;
    bool paragraphPending_ = false;
    bool spacePending_ = false;
    bool spaceBold_ = false;
    bool spaceItalic_ = false;
    std::string spaceLink_;
};

} // namespace

std::vector<HtmlRun> parseHtml(std::string_view html) {
    return Parser().parse(html);
}

// Example: Text "a", LineBreak, ParagraphBreak, Text "b" gives "a\n\n\nb". Pictures add nothing.
std::string plainText(const std::vector<HtmlRun>& runs) {
    std::string out;
    for (const HtmlRun& run : runs) {
        switch (run.kind) {
        case HtmlRun::Kind::Text:
            out += run.text;
            break;
        case HtmlRun::Kind::LineBreak:
            out += '\n';
            break;
        case HtmlRun::Kind::ParagraphBreak:
            out += "\n\n";
            break;
        case HtmlRun::Kind::Picture:
            break;
        }
    }
    return out;
}

std::optional<int> pictureIndex(std::string_view source) {
    // The prefix matches regardless of case. Six digits at most keep the value within 999999, so
    // the int never overflows. Example: " IDX:012 " gives 12, while "idx:" alone or "12a" gives
    // nothing.
    source = trimmed(source);
    if (source.size() >= 4 && equalsNoCase(source.substr(0, 4), "idx:"))
        source.remove_prefix(4);
    if (source.empty() || source.size() > 6 || !std::all_of(source.begin(), source.end(), isDigit))
        return std::nullopt;
    int index = 0;
    for (char c : source)
        index = index * 10 + (c - '0');
    return index;
}

bool openableLink(std::string_view target) {
    target = trimmed(target);
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string scheme = lowered(target.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace pb
