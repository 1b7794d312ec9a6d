#pragma once

#include <cstddef>
#include <filesystem>

namespace pb::platform {

// A whole file mapped read-only into memory, for reading a large file as one
// block without copying it onto the heap. The file must not shrink while it is
// mapped (the program's own files in its work folder). Unmapped when this ends.
class MappedFile {
public:
    // Throws pb::Error when the file cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // An empty file has size() 0 and a data() that must not be read.
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr; // the system's handle of the mapping, where there is one
};

} // namespace pb::platform
