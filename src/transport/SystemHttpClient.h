#pragma once

#include "platform/Settings.h"
#include "transport/HttpClient.h"

#include <memory>

namespace pb {

// The HTTP client of this system, set up from the settings: libcurl on Linux
// (CurlHttpClient), WinHTTP on Windows (WinHttpClient). The build picks the one
// source that defines it.
std::shared_ptr<HttpClient> makeSystemHttpClient(const Settings& settings);

} // namespace pb
