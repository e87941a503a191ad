/* Option-file writer: layout, value forms, and save-then-load round trips
 * over the whole option table. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptionFileWriter.h"
#include "options/zlvOptions.h"
#include "testSupport.h"

namespace {

class OptionFileWriter : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }

    std::string save()
    {
        const std::string path = dir.file("saved.opt");
        EXPECT_EQ(ZLV_save_param_file(ctx, path.c_str()), 0);
        return readFile(path);
    }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

bool hasLine(const std::string &text, const std::string &line)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l == line) return true;
    return false;
}

bool hasLineStarting(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

/* The option entries a written file can carry: every table entry with a
 * field of its own (the par_ rows share theirs, setting 999 has no name). */
bool isSavedCandidate(const ZlvOptionInfo &info)
{
    return info.offset != ZLV_OPTION_NO_FIELD && info.kind != ZLV_OPTKIND_SHARED &&
           info.kind != ZLV_OPTKIND_HIDDEN;
}

/* Options the writer puts into a file, by table name, found through the
 * writer's own list and the reader's vocabulary. */
std::set<std::string> writtenTableNames()
{
    std::set<std::string> names;
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const char *n = writtenOptionName(i);
        const ZlvOptionInfo *info = nullptr;
        if (const ZlvIntName *in = findIntOptionName(n)) info = in->info;
        else if (const ZlvDoubleName *d = findDoubleOptionName(n)) info = d->info;
        else info = findStringOptionName(n);
        if (info != nullptr) names.insert(info->name);
    }
    /* Written after another line whenever they are set. */
    for (const char *n : {"blasoptionlib", "cplexlibname", "tuner_optionsfile", "quarvolibname"}) names.insert(n);
    return names;
}

TEST_F(OptionFileWriter, FreshContextLayout)
{
    const std::string text = save();
    EXPECT_EQ(text.compare(0, 38, "\n# Orbalis Zelvio 13.1.0 Options file\n"), 0) << text.substr(0, 60);
    EXPECT_TRUE(hasLine(text, "algorithm    auto"));
    EXPECT_TRUE(hasLine(text, "honorbnds    auto"));
    EXPECT_TRUE(hasLine(text, "feastol      1e-06"));
    EXPECT_TRUE(hasLine(text, "cg_maxit     -1"));
    EXPECT_TRUE(hasLine(text, "restarts       -1"));
    EXPECT_TRUE(hasLine(text, "#outname      ."));
    EXPECT_TRUE(hasLine(text, "#outdir       ."));
    EXPECT_TRUE(hasLine(text, "#out_csvname  ."));
    for (const char *n : {"blasoptionlib", "cplexlibname", "quarvolibname", "tuner_optionsfile"})
        EXPECT_FALSE(hasLineStarting(text, n)) << n;
    /* Each option's documentation text stands above its line. */
    EXPECT_NE(text.find("#   initpt  =  2 = enforce bounds satisfaction of initial point\nhonorbnds    auto\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    /* One option line per entry of the writer's list. */
    size_t lines = 0;
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const std::string name = writtenOptionName(i);
        lines += hasLineStarting(text, name + " ") || hasLineStarting(text, "#" + name + " ");
    }
    EXPECT_EQ(lines, 178u);
}

TEST_F(OptionFileWriter, ValueForms)
{
    ctx->algorithm = 3;
    ctx->out_csvinfo = 2;
    ctx->linsolver = 5;
    ctx->bar_penaltycons = 1;
    ctx->cpuplatform = 0;
    ctx->presolve_level = 0;
    ctx->bar_linsys_storage = 0;
    ctx->bar_linsys = 7;
    ctx->feastol = 0.1234567891;
    ctx->blasoptionlib = duplicateString(ctx, "/opt/blas/libblas.so");
    std::string text = save();
    EXPECT_TRUE(hasLine(text, "algorithm    active"));
    EXPECT_TRUE(hasLine(text, "out_csvinfo 2"));
    EXPECT_TRUE(hasLine(text, "linsolver    ma57"));
    /* The second "none" would read back as 0. */
    EXPECT_TRUE(hasLine(text, "bar_penaltycons   1"));
    /* Values whose word is empty are written as numbers the reader takes. */
    EXPECT_TRUE(hasLine(text, "cpuplatform       0"));
    EXPECT_TRUE(hasLine(text, "presolve_level  0"));
    EXPECT_TRUE(hasLine(text, "bar_linsys_storage     0"));
    EXPECT_TRUE(hasLine(text, "bar_linsys             7"));
    char digits[64];
    snprintf(digits, sizeof digits, "%.17g", 0.1234567891);
    EXPECT_TRUE(hasLine(text, std::string("feastol      ") + digits)) << digits;
    EXPECT_NE(text.find("\nblasoption   intel\n\n# Location of the dynamic BLAS/LAPACK library.\n"
                        "blasoptionlib  /opt/blas/libblas.so\n"),
              std::string::npos);

    ctx->algorithm = 9;
    text = save();
    EXPECT_TRUE(hasLine(text, "algorithm    9"));
}

TEST_F(OptionFileWriter, DoublesReadBackExactly)
{
    char buffer[64];
    for (double v : {1e-6, 0.1, 1.0 / 3.0, 1.7976931348623157e308, -2.5e-300, 123456789.123, 1e20}) {
        formatOptionDouble(v, buffer, sizeof buffer);
        EXPECT_EQ(std::strtod(buffer, nullptr), v) << buffer;
    }
    formatOptionDouble(1e-6, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1e-06");
}

TEST_F(OptionFileWriter, UnwritableFile)
{
    const std::string path = dir.file("no/such/dir/saved.opt");
    EXPECT_EQ(ZLV_save_param_file(ctx, path.c_str()), -505);
    EXPECT_NE(out.text.find("WARNING: Zelvio could not open file '" + path + "' for output.\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ZLV_save_param_file(nullptr, path.c_str()), -516);
    EXPECT_EQ(ZLV_save_param_filep(ctx, nullptr), -521);
}

TEST_F(OptionFileWriter, OnlyTheDocumentedOptionsAreLeftOut)
{
    const std::set<std::string> written = writtenTableNames();
    std::set<std::string> leftOut;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
        if (isSavedCandidate(zlvOptionInfo[i]) && !written.count(zlvOptionInfo[i].name))
            leftOut.insert(zlvOptionInfo[i].name);
    const std::set<std::string> documented = {
        "out_jsoninfo",     "out_jsonname",         "pre_redundancylevel", "pre_improvecoefficients",
        "presolve_debug",   "linsolver_inexact",    "linsolver_inexacttol", "simplex_maxit",
        "mip_skipfactor",   "mip_maxsepcons"};
    EXPECT_EQ(leftOut, documented);
}

int pickExponent(std::mt19937 &rng) { return std::uniform_int_distribution<int>(-8, 12)(rng); }

/* A random value the validation keeps; doubles with full 17-digit mantissas. */
void setRandomLegalValue(ZLV_context *ctx, const ZlvOptionInfo &info, std::mt19937 &rng, const TempDir &dir)
{
    if (info.type == ZLV_PARAM_INT) {
        double lo = info.checkOrder != 0 ? info.lo : -5;
        double hi = info.checkOrder != 0 && std::isfinite(info.hi) ? info.hi : lo + 1000;
        std::uniform_int_distribution<int> pick(static_cast<int>(lo), static_cast<int>(hi));
        *optionIntField(ctx, &info) = pick(rng);
    } else if (info.type == ZLV_PARAM_DOUBLE) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double lo = info.checkOrder != 0 ? info.lo : -1e3;
        double hi = info.checkOrder != 0 && std::isfinite(info.hi) ? info.hi : lo + std::pow(10.0, pickExponent(rng));
        *optionDoubleField(ctx, &info) = lo + unit(rng) * (hi - lo);
    } else {
        std::string text;
        const std::string name = info.name;
        if (name == "outdir") {
            std::filesystem::create_directories(dir.file("out dir"));
            text = dir.file("out dir") + "/";
        } else if (name == "tuner_optionsfile") {
            text = dir.file("tuner.opt");
            std::ofstream(text) << "bar_murule 1 2\n";
        } else {
            text = name + "_" + std::to_string(rng() % 100000) + " two words";
        }
        char **field = optionTextField(ctx, &info);
        freeCharArray(field);
        *field = duplicateString(ctx, text.c_str());
    }
}

TEST_F(OptionFileWriter, SaveThenLoadGivesTheSameOptions)
{
    const std::set<std::string> written = writtenTableNames();
    std::mt19937 rng(20240611);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CapturedOutput sourceOut, targetOut, freshOut;
        ZLV_context *source = newCapturingContext(&sourceOut);
        for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
            if (isSavedCandidate(zlvOptionInfo[i])) setRandomLegalValue(source, zlvOptionInfo[i], rng, dir);
        /* Every few rounds, the values whose words are empty. */
        if (round % 5 == 0) source->cpuplatform = source->presolve_level = source->bar_linsys_storage = 0;

        const std::string path = dir.file("round.opt");
        ASSERT_EQ(ZLV_save_param_file(source, path.c_str()), 0);
        ZLV_context *target = newCapturingContext(&targetOut);
        ZLV_context *fresh = newCapturingContext(&freshOut);
        EXPECT_EQ(ZLV_load_param_file(target, path.c_str()), 0) << targetOut.text;

        for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
            const ZlvOptionInfo &info = zlvOptionInfo[i];
            if (!isSavedCandidate(info)) continue;
            SCOPED_TRACE(info.name);
            /* Options the writer leaves out keep the target's defaults. */
            ZLV_context *expected = written.count(info.name) ? source : fresh;
            if (info.type == ZLV_PARAM_INT)
                EXPECT_EQ(*optionIntField(target, &info), *optionIntField(expected, &info));
            else if (info.type == ZLV_PARAM_DOUBLE)
                EXPECT_EQ(*optionDoubleField(target, &info), *optionDoubleField(expected, &info));
            else {
                const char *a = *optionTextField(target, &info), *b = *optionTextField(expected, &info);
                EXPECT_STREQ(a != nullptr ? a : "(unset)", b != nullptr ? b : "(unset)");
            }
        }
        ZLV_free(&source);
        ZLV_free(&target);
        ZLV_free(&fresh);
    }
}

} // namespace
