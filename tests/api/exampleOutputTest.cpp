/*
 * exampleOutputTest.cpp -- the example program model_readback builds a
 * model through the public interface and prints what the getters and the
 * MPS writer give back; its whole output is pinned by a file beside the
 * test data, checked by hand once, so that any change in what a setter
 * stores or a getter reports shows up as a changed line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

/* The built example: under the build tree named by ZLV_TEST_BINARY_DIR, or
 * else beside this test program's folder of the same build tree. */
std::string examplePath()
{
    if (const char *dir = std::getenv("ZLV_TEST_BINARY_DIR"); dir != nullptr && dir[0] != '\0')
        return std::string(dir) + "/examples/model_readback";
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().string() + "/../examples/model_readback";
}

std::string expectedPath()
{
    if (const char *src = std::getenv("ZLV_TEST_SOURCE_DIR"); src != nullptr && src[0] != '\0')
        return std::string(src) + "/tests/data/expected/model_readback.txt";
    /* Run by hand: the data lives beside this source file. */
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/expected/model_readback.txt";
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

/* Runs the example with TMPDIR pointing at `tmpDir` and returns its
 * standard output; *exitStatus receives what pclose reports. The paths go
 * to the shell in single quotes, so they are refused when they hold one. */
std::string runExample(const std::string &program, const std::string &tmpDir, int *exitStatus)
{
    *exitStatus = -1;
    if (program.find('\'') != std::string::npos || tmpDir.find('\'') != std::string::npos) {
        ADD_FAILURE() << "path with a quote: " << program << " / " << tmpDir;
        return "";
    }
    const std::string command = "TMPDIR='" + tmpDir + "' '" + program + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return "";
    }
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    *exitStatus = pclose(pipe);
    return output;
}

} // namespace

TEST(ExampleOutput, ModelReadbackPrintsWhatItSet)
{
    const std::string program = examplePath();
    ASSERT_TRUE(std::filesystem::exists(program)) << "example not built: " << program;
    const std::string expected = readFile(expectedPath());
    ASSERT_FALSE(expected.empty()) << "cannot read " << expectedPath();

    TempDir tmp;
    int exitStatus = -1;
    const std::string actual = runExample(program, tmp.path(), &exitStatus);
    EXPECT_EQ(exitStatus, 0) << actual;

    /* Line by line first, so a failure names the line that moved. */
    const std::vector<std::string> want = lines(expected), got = lines(actual);
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(actual, expected);

    /* The example writes its MPS file into a directory of its own under
     * TMPDIR and removes both. */
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}
