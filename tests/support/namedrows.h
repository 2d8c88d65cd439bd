// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace comframe::test {

/// Names each row of a parameterised test after its `name` member.
struct RowName
{
    template<typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &row) const
    {
        return row.param.name;
    }
};

} // namespace comframe::test
