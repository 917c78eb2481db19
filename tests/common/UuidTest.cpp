/*
 * Checks that Uuid::random gives distinct version-4 ids in upper-case canonical form, and that
 * Uuid::parse round-trips them, takes lower case, and rejects bad length, a missing or wrong
 * separator, and a non-hex digit.
 */
#include "common/Uuid.h"

#include <gtest/gtest.h>
#include <regex>
#include <unordered_set>

using driftdeck::Uuid;

TEST(Uuid, RandomIsVersion4InCanonicalUpperCaseForm) {
    // The fixed '4' is the version digit, and [89AB] allows only the variant whose top bits are
    // 10.
    const std::regex canonical(
        "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid id = Uuid::random();
        EXPECT_TRUE(std::regex_match(id.string(), canonical)) << id.string();
        // A false second member would mean a repeated id among the 1000 draws.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Uuid, ParseRoundTripsAndAcceptsLowerCase) {
    Uuid id = Uuid::random();
    EXPECT_EQ(Uuid::parse(id.string()), id);
    EXPECT_EQ(Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0")->string(),
              "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
}

TEST(Uuid, ParseRejectsMalformedText) {
    for (const char* bad :
         {"", "0F1E2D3C4B5A49688776A5B4C3D2E1F0", "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F",
          "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F00", "0F1E2D3C_4B5A-4968-8776-A5B4C3D2E1F0",
          "0G1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}
