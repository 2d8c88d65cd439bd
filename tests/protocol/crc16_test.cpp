// SPDX-License-Identifier: MIT
#include "protocol/crc16.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string_view>
#include <vector>

namespace comframe {
namespace {

// Checks CalcCrc and its lookup table against known values and against a second calculation that
// uses no table. Texts with fixed results go through CalcCrc alone, while random bytes go through
// both calculations, which must agree. The table is also compared with a freshly built one.
std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The same CRC computed one bit at a time, straight from the definition.
std::uint16_t bitwiseCrc(const std::vector<std::uint8_t> &bytes)
{
    std::uint32_t crc = 0;
    for (std::uint8_t b : bytes) {
        // The byte enters at the top of the 16 bits. For 0x01 that is 0x0100; seven shifts make it
        // 0x8000, and the eighth pushes the bit out and leaves 0x1021, the value of CrcTable[1].
        crc ^= static_cast<std::uint32_t>(b) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

struct CrcCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const CrcCase &row, std::ostream *out) { *out << row.name; }
    std::string_view text;
    std::uint16_t crc;
};

class CalcCrcTest : public ::testing::TestWithParam<CrcCase>
{ };

TEST_P(CalcCrcTest, MatchesPublishedValue)
{
    EXPECT_EQ(CalcCrc(bytesOf(GetParam().text)), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CalcCrcTest,
                         ::testing::Values(CrcCase {"Empty", "", 0x0000},
                                           CrcCase {"CheckValue", "123456789", 0x31C3},
                                           CrcCase {"LetterA", "A", 0x58E5},
                                           CrcCase {"Abc", "abc", 0x9DD6}),
                         test::RowName());

TEST(CrcTableTest, StartsWithZeroAndPolynomial)
{
    EXPECT_EQ(CrcPolynomial, 0x1021);
    EXPECT_EQ(CrcTable[0], 0x0000);
    EXPECT_EQ(CrcTable[1], 0x1021);
    EXPECT_EQ(BuildCrcTable(), CrcTable);
}

TEST(CalcCrcTest, AgreesWithBitwiseDefinitionOnAnyBytes)
{
    std::mt19937 random(20261215);
    // The distribution isn't defined for 8-bit types, so it draws an int that is cast afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    // Two bytes are added around each, so the lengths tested are 2, 3, 17, 256 and 4099.
    for (std::size_t length : {0u, 1u, 15u, 254u, 4097u}) {
        // Zero and high bytes take part like any other.
        std::vector<std::uint8_t> bytes {0x00};
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<std::uint8_t>(byte(random)));
        bytes.push_back(0xFF);
        EXPECT_EQ(CalcCrc(bytes), bitwiseCrc(bytes)) << "length " << bytes.size();
    }
}

} // namespace
} // namespace comframe
