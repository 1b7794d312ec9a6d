/*
 * Turns the Report of one run into either a compact JSON object or plain text for a person.
 * printHuman pads each field to the widest text in its column, counting UTF-8 characters rather
 * than bytes. It then prints the log, and then each alert with its HTML tags removed. toJson
 * leaves out the header row; printHuman prints it as the first line of the table.
 */
#include "cli/Report.h"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace pb::cli {

std::string toJson(const Report& report) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (report.withRows) {
        // Row 0 is the header, so the JSON rows start at 1; with two modules listed, rows 1 and 2
        // become two arrays of cell texts.
        for (int r = 1; r < report.list.rowCount(); ++r) {
            nlohmann::ordered_json row = nlohmann::ordered_json::array();
            for (const std::string& text : report.list.row(r))
                row.push_back(text);
            rows.push_back(std::move(row));
        }
    }
    nlohmann::ordered_json j;
    j["rows"] = std::move(rows);
    j["log"] = report.log;
    j["alerts"] = report.alerts;
    j["messages"] = report.messages;
    j["completed"] = report.completed;
    // With indent -1 the output is one line, and ordered_json keeps the keys in the order they
    // were set. The replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Width on a terminal: one place per UTF-8 character (continuation bytes do not count).
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Bytes of the form 10xxxxxx continue a character, so "è" (two bytes, 0xC3 0xA8) counts as
        // width 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Alert lines are HTML: the text without its tags.
std::string withoutTags(const std::string& html) {
    std::string text;
    bool inTag = false;
    // Every '<' and '>' is dropped, and so is everything between them.
    for (char c : html) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            text += c;
    }
    return text;
}

} // namespace

void printHuman(const Report& report, std::ostream& out) {
    if (report.withRows) {
        // Each field as wide as the widest text under it, two blanks between.
        std::vector<std::size_t> width;
        for (int r = 0; r < report.list.rowCount(); ++r) {
            const auto& row = report.list.row(r);
            // Rows may differ in length; the widths grow to the longest row, and new entries start
            // at 0.
            width.resize(std::max(width.size(), row.size()));
            for (std::size_t i = 0; i < row.size(); ++i)
                width[i] = std::max(width[i], displayWidth(row[i]));
        }
        for (int r = 0; r < report.list.rowCount(); ++r) {
            const auto& row = report.list.row(r);
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size())
                    line.append(width[i] - displayWidth(row[i]) + 2, ' ');
            }
            // An empty last field still leaves the padding of the field before it, so trailing
            // blanks are cut here.
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << '\n';
        }
    }
    if (!report.log.empty()) {
        // A blank line separates the table from the log, but only when a table was printed.
        if (report.withRows)
            out << '\n';
        for (const std::string& line : report.log)
            out << line << '\n';
    }
    for (const auto& alert : report.alerts) {
        out << '\n';
        for (const std::string& line : alert) {
            const std::string text = withoutTags(line);
            // Lines that hold only tags, such as "<BR>", leave nothing and are skipped.
            if (!text.empty())
                out << text << '\n';
        }
    }
    out.flush();
}

} // namespace pb::cli
