/*
 * clpSymbolsTest.cpp -- the bridge's names never meet the C interface that
 * libClp exports under the same names: the shared library exports none of
 * them and calls none of libClp's, and a program that uses both sets gets
 * each from its own place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Clp_C_Interface.h>

#include "lpsolver/clpBridge.h"

namespace {

/* Symbol names nm lists for the library, one per line. */
std::vector<std::string> dynamicSymbols(const std::string &lib, const char *which)
{
    std::vector<std::string> names;
    const std::string command = "nm -D " + std::string(which) + " '" + lib + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t space = text.find_last_of(' ');
        names.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

std::string libraryPath()
{
    const char *dir = std::getenv("ZLV_TEST_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/libzelvio1310.so";
}

} // namespace

/* libzelvio1310.so exports no Clp_ name (nor any bridge function), and
 * among the symbols it takes from elsewhere there is no Clp_ name either:
 * its LP calls go to Clp's C++ classes through its own hidden bridge. */
TEST(ClpSymbols, LibraryNeitherExportsNorImportsClpCNames)
{
    const std::string lib = libraryPath();
    const std::vector<std::string> defined = dynamicSymbols(lib, "--defined-only");
    const std::vector<std::string> undefined = dynamicSymbols(lib, "--undefined-only");
    ASSERT_FALSE(defined.empty()) << "no symbols read from " << lib;
    bool usesClpClasses = false;
    for (const std::string &name : defined) {
        EXPECT_NE(name.rfind("Clp_", 0), 0u) << name;
        EXPECT_EQ(name.find("zlvclp"), std::string::npos) << name;
    }
    for (const std::string &name : undefined) {
        EXPECT_NE(name.rfind("Clp_", 0), 0u) << name;
        if (name.find("10ClpSimplex") != std::string::npos) usesClpClasses = true;
    }
    EXPECT_TRUE(usesClpClasses) << "the library should take ClpSimplex from libClp";
}

/* A program that links libClp's C interface and the bridge gets two
 * distinct sets of functions, both working. */
TEST(ClpSymbols, BothInterfacesCoexist)
{
    EXPECT_NE(reinterpret_cast<void *>(&::Clp_newModel), reinterpret_cast<void *>(&zlvclp::Clp_newModel));
    EXPECT_STRNE(::Clp_Version(), "");

    /* minimize -x0 - 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6, 0 <= x <= 10: -5. */
    const int start[3] = {0, 2, 4}, index[4] = {0, 1, 0, 1};
    const double value[4] = {1, 1, 1, 3}, colLo[2] = {0, 0}, colUp[2] = {10, 10}, obj[2] = {-1, -2};
    const double rowLo[2] = {-1e30, -1e30}, rowUp[2] = {4, 6};

    ::Clp_Simplex *theirs = ::Clp_newModel();
    ::Clp_setLogLevel(theirs, 0);
    ::Clp_loadProblem(theirs, 2, 2, start, index, value, colLo, colUp, obj, rowLo, rowUp);
    ::Clp_initialDualSolve(theirs);
    EXPECT_NEAR(::Clp_objectiveValue(theirs), -5.0, 1e-12);
    ::Clp_deleteModel(theirs);

    zlvclp::Clp_Simplex *ours = zlvclp::Clp_newModel();
    zlvclp::Clp_setLogLevel(ours, 0);
    EXPECT_EQ(zlvclp::Clp_loadProblem(ours, 2, 2, start, index, value, colLo, colUp, obj, rowLo, rowUp), 0);
    EXPECT_EQ(zlvclp::Clp_initialDualSolve(ours), 0);
    EXPECT_NEAR(zlvclp::Clp_objectiveValue(ours), -5.0, 1e-12);
    zlvclp::Clp_deleteModel(ours);
}
