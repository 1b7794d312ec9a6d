/*
 * Splits and quotes Windows command lines. splitCommandLine reads the program with quotes as plain
 * delimiters, then each later argument under the backslash and quote rules. quoteArgument writes
 * one argument so that the split returns it unchanged.
 */
#include "platform/CommandLine.h"

namespace pb::platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    if (i == n)
        return args;

    // The program: no escapes, a quote only delimits.
    std::string program;
    if (line[i] == '"') {
        for (++i; i < n && line[i] != '"'; ++i)
            program += line[i];
        if (i < n)
            ++i;
    } else {
        for (; i < n && !isBlank(line[i]); ++i)
            program += line[i];
    }
    args.push_back(std::move(program));

    while (i < n && isBlank(line[i]))
        ++i;
    while (i < n) {
        std::string arg;
        // Inside quotes (quotes 1), a lone quote makes it 2, which resets to 0 and closes. A
        // doubled quote reaches 3, adds one literal quote and closes, so "a""b" gives a"b.
        int quotes = 0; // 1 inside quotes; counts a run of quotes while it lasts
        std::size_t backslashes = 0;
        while (i < n && !(isBlank(line[i]) && quotes == 0)) {
            const char c = line[i];
            if (c == '\\') {
                arg += c;
                ++backslashes;
                ++i;
            } else if (c == '"') {
                if (backslashes % 2 == 0) {
                    // The argument already holds every backslash of the run, so half are removed:
                    // 2 backslashes and a quote leave 1 backslash, and the quote opens or closes.
                    arg.erase(arg.size() - backslashes / 2);
                    ++quotes;
                } else {
                    // Half the run, rounded down, is removed plus the escaping one: 3 backslashes
                    // and a quote leave 1 backslash and a literal quote.
                    arg.erase(arg.size() - backslashes / 2 - 1);
                    arg += '"';
                }
                backslashes = 0;
                // Every third quote of a run is a literal quote.
                for (++i; i < n && line[i] == '"'; ++i) {
                    if (++quotes == 3) {
                        arg += '"';
                        quotes = 0;
                    }
                }
                if (quotes == 2)
                    quotes = 0;
            } else {
                arg += c;
                backslashes = 0;
                ++i;
            }
        }
        args.push_back(std::move(arg));
        while (i < n && isBlank(line[i]))
            ++i;
    }
    return args;
}

std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled only before a quote, with one more to escape it, so 1 backslash
        // and a quote become 3 backslashes and a quote.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so they stay literal.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

} // namespace pb::platform
