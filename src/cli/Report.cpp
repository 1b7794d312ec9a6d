#include "cli/Report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>

namespace pb::cli {

std::string toJson(const Report& report) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (report.withRows) {
        for (int r = 1; r < report.list.rowCount(); ++r) {
            nlohmann::ordered_json row = nlohmann::ordered_json::array();
            for (const std::string& cell : report.list.row(r))
                row.push_back(cell);
            rows.push_back(std::move(row));
        }
    }
    nlohmann::ordered_json j;
    j["rows"] = std::move(rows);
    j["log"] = report.log;
    j["alerts"] = report.alerts;
    j["messages"] = report.messages;
    j["completed"] = report.completed;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Columns on a terminal: one per UTF-8 character (continuation bytes do not count).
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Alert lines are HTML: the text without its tags.
std::string withoutTags(const std::string& html) {
    std::string text;
    bool inTag = false;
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
        std::array<std::size_t, ListModel::kColumns> width{};
        for (int r = 0; r < report.list.rowCount(); ++r)
            for (int c = 0; c < ListModel::kColumns; ++c)
                width[static_cast<std::size_t>(c)] = std::max(width[static_cast<std::size_t>(c)],
                                                              displayWidth(report.list.cell(r, c)));
        for (int r = 0; r < report.list.rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < ListModel::kColumns; ++c) {
                const std::string& cell = report.list.cell(r, c);
                line += cell;
                if (c + 1 < ListModel::kColumns)
                    line.append(width[static_cast<std::size_t>(c)] - displayWidth(cell) + 2, ' ');
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << '\n';
        }
    }
    if (!report.log.empty()) {
        if (report.withRows)
            out << '\n';
        for (const std::string& line : report.log)
            out << line << '\n';
    }
    for (const auto& alert : report.alerts) {
        out << '\n';
        for (const std::string& line : alert) {
            const std::string text = withoutTags(line);
            if (!text.empty())
                out << text << '\n';
        }
    }
    out.flush();
}

} // namespace pb::cli
