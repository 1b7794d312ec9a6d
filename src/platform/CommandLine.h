#pragma once

#include <string>
#include <vector>

namespace pb::platform {

// Splits a command line into arguments as Windows does (CommandLineToArgvW):
// the first argument, the program, ends at the next blank or, when it begins
// with a quote, at the next quote; the others follow the quote and backslash
// rules (2n backslashes + quote: n backslashes and a quote that opens or closes;
// 2n+1 backslashes + quote: n backslashes and a literal quote; inside quotes a
// doubled quote is a literal quote that also closes). Leading blanks are skipped;
// an empty or blank line gives no arguments.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// The argument written so that splitCommandLine gives it back unchanged: as it
// is when it holds no blank or quote, otherwise in quotes with quotes and the
// backslashes before them escaped. A program path must be written this way (a
// path with a blank would otherwise name another program); as the program
// argument it must not end with a backslash.
std::string quoteArgument(const std::string& argument);

} // namespace pb::platform
