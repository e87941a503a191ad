/*
 * jsonReportTest.cpp -- the JSON run report.
 *
 * Every report is read back by Python's own json module (Debian's
 * /usr/bin/python3), which also checks the shape of each entry: exactly
 * the members "Value" and "Time" in this order, "Time" a number. The
 * script prints one line "name=value" per member of the root, with a
 * "num:" prefix for a number value, so a test compares plain text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cJSON.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvJsonReport.h"
#include "context/zlvTimers.h"
#include "testSupport.h"

namespace {

const char *const kReader = R"PY(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
lines = []
for name, entry in root.items():
    if name == "NLPBB":
        lines.append(name + "=" + ",".join(entry.keys()))
        continue
    if list(entry.keys()) != ["Value", "Time"]:
        raise SystemExit("bad members of " + name)
    t = entry["Time"]
    if isinstance(t, bool) or not isinstance(t, (int, float)) or t < 0:
        raise SystemExit("bad time of " + name)
    v = entry["Value"]
    lines.append(name + "=" + (v if isinstance(v, str) else "num:" + repr(v)))
print("|".join(lines))
)PY";

/* What Python's json module reads from the file, or "ERROR..." */
std::string readWithPython(const TempDir &dir, const std::string &file)
{
    const std::string script = dir.file("readReport.py");
    std::ofstream(script) << kReader;
    const std::string command = "/usr/bin/python3 " + script + " " + file + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "ERROR: no python";
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = pclose(pipe);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return status == 0 ? text : "ERROR: " + text;
}

/* The four entries of a continuous solve, in their order. */
std::string continuousEntries(const std::string &s, const std::string &b)
{
    return "Solution1=" + s + "|Bound1=" + b + "|Solution=" + s + "|Bound=" + b;
}

struct ReportInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    ReportInstance()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        startTimer(ctx->timers, 0);
    }
    ~ReportInstance() { EXPECT_EQ(ZV_free(&ctx), 0); }
    void name(const std::string &file) { EXPECT_EQ(ZV_set_char_param_by_name(ctx, "out_jsonname", file.c_str()), 0); }
};

/* The solution and bound texts of a continuous solve by its end. */
TEST(JsonReport, ContinuousTextsByReturnCode)
{
    struct Row {
        int returnCode;
        int objGoal; /* 0 minimize, 1 maximize */
        int isConvex;
        int iterated;
        const char *solution;
        const char *bound;
    };
    const char *obj = "1.000000e+00";
    const Row rows[] = {
        {0, 0, 0, 0, obj, "-inf"},       {0, 1, 0, 0, obj, "+inf"},      {0, 0, 1, 0, obj, obj},
        {-100, 0, 1, 0, obj, "-inf"},    {-103, 1, 0, 0, obj, "+inf"},   {-401, 0, 0, 0, obj, "-inf"},
        {-200, 0, 0, 0, "+inf", "+inf"}, {-200, 1, 0, 0, "-inf", "-inf"}, {-200, 0, 1, 1, "+inf", "+inf"},
        {-200, 0, 0, 1, "+inf", "-inf"}, {-205, 1, 0, 0, "-inf", "+inf"}, {-411, 0, 0, 0, "+inf", "-inf"},
        /* Ends outside the table: unbounded runs off towards the goal,
         * failures leave neither a solution nor a bound. */
        {-300, 0, 0, 0, "-inf", "-inf"}, {-301, 1, 0, 0, "+inf", "+inf"}, {-500, 0, 0, 0, "+inf", "-inf"},
        {-600, 1, 0, 0, "-inf", "+inf"},
    };
    TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE("returnCode " + std::to_string(row.returnCode) + " objGoal " + std::to_string(row.objGoal));
        ReportInstance inst;
        const std::string file = dir.file("report.json");
        inst.name(file);
        inst.ctx->returnCode = row.returnCode;
        inst.ctx->objGoal = row.objGoal;
        inst.ctx->isConvex = row.isConvex;
        inst.ctx->iteratedToInfeasible = row.iterated;
        inst.ctx->app_obj = 1.0;
        createJsonRoot(inst.ctx);
        writeJsonSummary(inst.ctx);
        EXPECT_EQ(inst.ctx->jsonRoot, nullptr);
        EXPECT_EQ(readWithPython(dir, file), continuousEntries(row.solution, row.bound));
    }
}

/* Without out_jsonname the report is zelvio_solve.json in the working
 * directory; with it, exactly the name given, no extension added. */
TEST(JsonReport, FileNames)
{
    TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        ReportInstance inst;
        inst.ctx->app_obj = -2.5;
        writeJsonSummary(inst.ctx);
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(readWithPython(dir, dir.file("zelvio_solve.json")), continuousEntries("-2.500000e+00", "-inf"));

    ReportInstance named;
    named.name(dir.file("run.report"));
    writeJsonSummary(named.ctx);
    EXPECT_FALSE(readFile(dir.file("run.report")).empty());
    EXPECT_TRUE(readFile(dir.file("run.report.json")).empty());
}

/* A mixed-integer solve's report holds what the mixed-integer code added,
 * untouched and without the continuous entries. */
TEST(JsonReport, MixedIntegerEntriesAreWrittenAsTheyAre)
{
    TempDir dir;
    ReportInstance inst;
    inst.name(dir.file("mip.json"));
    inst.ctx->isMip = 1;
    createJsonRoot(inst.ctx);
    for (const char *name : {"Solution1", "Bound", "Solution"}) {
        cJSON *entry = cJSON_CreateObject();
        cJSON_AddItemToObject(entry, "Value", cJSON_CreateNumber(3.5));
        cJSON_AddItemToObject(entry, "Time", cJSON_CreateNumber(0.5));
        cJSON_AddItemToObject(inst.ctx->jsonRoot, name, entry);
    }
    writeJsonSummary(inst.ctx);
    EXPECT_EQ(readWithPython(dir, dir.file("mip.json")), "Solution1=num:3.5|Bound=num:3.5|Solution=num:3.5");
}

/* A report that cannot be written says so and still releases its root. */
TEST(JsonReport, UnwritableFileWarns)
{
    TempDir dir;
    ReportInstance inst;
    const std::string file = dir.file("missing/report.json");
    inst.name(file);
    inst.ctx->returnCode = -401;
    createJsonRoot(inst.ctx);
    writeJsonSummary(inst.ctx);
    EXPECT_EQ(inst.ctx->jsonRoot, nullptr);
    EXPECT_EQ(inst.out.text, "WARNING: Zelvio could not open file '" + file + "' for output.\n");
    EXPECT_EQ(inst.ctx->returnCode, -401);
}

/* Through ZV_solve: a continuous solve that ends at its start point with
 * objective 1 (fstopval met) reports four string entries; a report that
 * cannot be written leaves the solve's result alone. */
TEST(JsonReport, WrittenByZvSolve)
{
    TempDir dir;
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "unwritable");
        ReportInstance inst;
        ZLV_context *ctx = inst.ctx;
        int j;
        ASSERT_EQ(ZV_add_var(ctx, &j), 0);
        ASSERT_EQ(ZV_add_obj_linear_term(ctx, 0, 1.0), 0);
        ASSERT_EQ(ZV_set_var_primal_init_value(ctx, 0, 1.0), 0);
        ASSERT_EQ(ZV_set_double_param_by_name(ctx, "fstopval", 2.0), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(ctx, "out_jsoninfo", 1), 0);
        const std::string file = dir.file(writable ? "solve.json" : "missing/solve.json");
        inst.name(file);
        EXPECT_EQ(ZV_solve(ctx), 0);
        EXPECT_EQ(ctx->returnCode, 0);
        EXPECT_EQ(ctx->jsonRoot, nullptr);
        if (writable) {
            const std::string bound = ctx->isConvex == 1 ? "1.000000e+00" : "-inf";
            EXPECT_EQ(readWithPython(dir, file), continuousEntries("1.000000e+00", bound));
        } else {
            EXPECT_NE(inst.out.text.find("WARNING: Zelvio could not open file '" + file + "' for output.\n"),
                      std::string::npos);
        }
    }
}

/* A mixed-integer solve leaves the root to the mixed-integer code: it writes
 * its numbered and final bound and incumbent, the branch and bound's own block, and none of the
 * continuous entries. */
TEST(JsonReport, MixedIntegerSolveAddsNoContinuousEntries)
{
    TempDir dir;
    ReportInstance inst;
    int j;
    ASSERT_EQ(ZV_add_var(inst.ctx, &j), 0);
    ASSERT_EQ(ZV_set_var_type(inst.ctx, 0, 1), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(inst.ctx, "out_jsoninfo", 1), 0);
    inst.name(dir.file("mip.json"));
    ZV_solve(inst.ctx);
    EXPECT_EQ(readWithPython(dir, dir.file("mip.json")),
              "Solution1=num:0|Bound1=num:0|NLPBB=NumberOfNodes,HighestNodeDepth,HasRestarted,Cuts|Bound=num:0|"
              "Solution=num:0");
}

} // namespace
