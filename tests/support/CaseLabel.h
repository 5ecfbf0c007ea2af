#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kestavo::test {

// Names each case of a table after its `label`, so a failure says which.
template <typename Case>
std::string CaseLabel(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

}  // namespace kestavo::test
