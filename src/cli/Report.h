#pragma once

#include "presentation/ListModel.h"

#include <ostream>
#include <string>
#include <vector>

namespace pb::cli {

// What one run of patchbayctl leaves to show.
struct Report {
    bool withRows = true; // false for reset: no list is built
    ListModel list;
    std::vector<std::string> log;
    std::vector<std::vector<std::string>> alerts;
    std::vector<std::string> messages;
    bool completed = false;
};

// One JSON object: {"rows", "log", "alerts", "messages", "completed"}; rows
// without the header row. Text that is not UTF-8 gets replacement characters.
std::string toJson(const Report& report);

// The list as a table, then the details log and the alerts, for a person.
void printHuman(const Report& report, std::ostream& out);

} // namespace pb::cli
