// SPDX-License-Identifier: MIT
#include "calc/valueconverter.h"

#include <gtest/gtest.h>

#include <limits>

namespace comframe {
namespace {

// Splits and rejoins each of the 2^31 non-negative 32-bit values, and reports the first five
// mismatches but counts them all.
TEST(ValueConverterRoundTrip, JoinOfSplitGivesEveryNonNegativeXBack)
{
    std::int64_t mismatches = 0;
    // 64 bits wide, because a 32-bit counter would overflow when stepping past the maximum.
    for (std::int64_t x = 0; x <= std::numeric_limits<std::int32_t>::max(); ++x) {
        const SplitBytes bytes = splitValue(static_cast<std::int32_t>(x));
        const std::int64_t joined
            = joinValue(static_cast<std::int32_t>(bytes.a), static_cast<std::int32_t>(bytes.b),
                        static_cast<std::int32_t>(bytes.c));
        if (joined != x && mismatches++ < 5)
            ADD_FAILURE() << "X " << x << " came back as " << joined;
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace comframe
