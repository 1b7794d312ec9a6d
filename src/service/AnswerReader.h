#pragma once

#include "service/UpdateRecords.h"

#include <string>

namespace pb {

// Decodes the text returned by GetUpdate2 into response, which the caller
// passes empty. Sets only what the answer supplies: the outcome always, the
// FTP data and the update table only for code "00". Text that is not XML, or
// XML without the elements, leaves response as it was; no error. Works in
// memory only and touches no file.
void readAnswer(const std::string& answer, UpdateAnswer& response);

} // namespace pb
