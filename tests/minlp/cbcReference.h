/* cbcReference.h -- where the sample-model tests find the mixed-integer
 * models shipped with CoinUtils, and the file of the optima cbc reached on
 * them (a line a model: its name, the objective, then name=value of the
 * nonzero columns). */
#pragma once

#include <cstdlib>
#include <string>

namespace minlptest {

constexpr const char *kSampleDir = "/usr/share/coin/Data/Sample/";

inline std::string cbcSolutionsFile()
{
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/mip/cbcSolutions.txt";
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mip/cbcSolutions.txt";
}

} // namespace minlptest
