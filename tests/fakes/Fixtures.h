// The bytes of a stored-data fixture under tests/fixtures (DRIFTDECK_FIXTURES).
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace driftdeck::test {

inline std::string readFixture(const std::string& folder, const std::string& name) {
    std::ifstream in(std::string(DRIFTDECK_FIXTURES) + "/" + folder + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + folder + "/" + name);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace driftdeck::test
