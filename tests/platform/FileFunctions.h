// Small file helpers for the adapter tests: whole-file reads and writes, directory listings.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace driftdeck::test {

// Binary mode keeps the bytes exact; a file that cannot be opened reads as an empty string, not an
// error.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so the file holds exactly these bytes, zero bytes included.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names only; the error-code overload does not throw, so a missing or unreadable folder gives an
// empty set.
inline std::set<std::string> listDirectory(const std::filesystem::path& directory) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace driftdeck::test
