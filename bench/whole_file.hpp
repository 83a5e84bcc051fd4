// The floors' input: a whole file read into memory before anything is timed.
#pragma once

#include <cstdio>
#include <vector>

// False, with the reason printed, if the file cannot be read whole.
inline bool read_whole_file(const char* path, std::vector<unsigned char>& data) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::perror(path);
        return false;
    }
    std::vector<unsigned char> chunk(1 << 20);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;)
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    if (std::ferror(f) || std::fclose(f) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}
