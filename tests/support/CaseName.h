// Names of parameterised test cases from a case table's `name` field: gtest accepts letters,
// digits and underscores only, so every other character becomes an underscore.
#ifndef PELVAR_TESTS_SUPPORT_CASENAME_H
#define PELVAR_TESTS_SUPPORT_CASENAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pelvar_test {

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace pelvar_test

#endif
