/*
 * Appends one text record per request to requests.log. The record is built outside the lock, and
 * only the file append runs under the mutex. The file is reopened in append mode for each record.
 */
#include "RequestLog.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace pbserver {

namespace {

// One line of the header: control characters would break the record's shape.
std::string oneLine(const std::string& text) {
    // Bytes below 0x20 and DEL become '?'. Bytes from 0x80 up pass unchanged.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

// UTC to the second, as YYYY-MM-DDThh:mm:ssZ.
std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return buffer;
}

// A parameter missing from the request is logged as an empty value.
std::string param(const std::map<std::string, std::string>& params, const char* name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : oneLine(it->second);
}

} // namespace

void RequestLog::append(const std::string& remoteAddress,
                        const std::map<std::string, std::string>& params,
                        const std::string& outcome) {
    std::string record =
        utcNow() + " " + oneLine(remoteAddress) + " TIPOPROG=" + param(params, "TIPOPROG") +
        " VERSIONE=" + param(params, "VERSIONE") + " RELEASE=" + param(params, "RELEASE") +
        " BUILD=" + param(params, "BUILD") + " PARTIVA=" + param(params, "PARTIVA") +
        " CODICEIMPRESA=" + param(params, "CODICEIMPRESA") + " ESITO=" + oneLine(outcome) + "\n";
    const auto it = params.find("INFORMAZIONE");
    const std::string report = it == params.end() ? std::string() : it->second;
    std::size_t start = 0;
    // A trailing newline adds no empty line, because the loop stops once start reaches the size.
    // An empty line in the middle is kept as an indented empty line.
    while (start < report.size()) {
        auto end = report.find('\n', start);
        if (end == std::string::npos)
            end = report.size();
        std::string line = report.substr(start, end - start);
        // CRLF reports log the same as LF reports.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        record += "    " + oneLine(line) + "\n";
        start = end + 1;
    }

    std::lock_guard lock(mutex_);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << record;
    out.flush();
    // A write failure is reported on stderr and does not fail the request.
    if (!out)
        std::cerr << "patchbay-server: cannot write " << file_.string() << "\n";
}

} // namespace pbserver
