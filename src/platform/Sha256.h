// SHA-256 over data that arrives in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace driftdeck {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    virtual ~Sha256() = default;
    virtual void update(std::string_view bytes) = 0;
    // The digest of everything given so far; once only.
    virtual Digest finish() = 0;
};

// Makes a fresh digest; callable from any thread.
using Sha256Maker = std::function<std::unique_ptr<Sha256>()>;

} // namespace driftdeck
