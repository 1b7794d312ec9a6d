#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace pb::platform {

// Creates file (which must not exist yet) readable and writable by its owner
// only, and writes content to it. The file never exists with wider access, not
// even empty. Throws pb::Error, also when the file exists (it is left alone).
void writeOwnerOnlyFile(const std::filesystem::path& file, const std::string& content);

// Opens file for writing in binary, creating it; fails when it exists already
// (nullptr with errno EEXIST) or cannot be made (nullptr, errno set).
std::FILE* createNewFile(const std::filesystem::path& file);

} // namespace pb::platform
