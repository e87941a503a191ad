/* slpPinsTest.cpp -- the pinned solves of libqvrx's nonlinear optimisation
 * with each of its local solvers (tests/problems/pins/qvrx_slp.txt, the
 * successive linear programming; qvrx_zelvio.txt, libzelvio1310): each row
 * must reproduce its iteration count exactly and its objective to 1e-8, and
 * the pinned objective must agree with the published optimum to 1e-6. */
#include <gtest/gtest.h>

#include <fstream>

#include "pinTable.h"
#include "slpModels.h"

using namespace zvproblems;
using namespace slpmodels;

namespace {

/* The rows of one pin file, solved with the local solver it is named after. */
void checkPins(const char *file, int solver)
{
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    const std::string path = std::string(src != nullptr ? src : ".") + "/tests/problems/pins/" + file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::vector<PinRow> rows;
    std::string error;
    ASSERT_TRUE(parsePins(in, &rows, &error)) << path << ": " << error;
    ASSERT_FALSE(rows.empty()) << path;
    for (const PinRow &row : rows) {
        SCOPED_TRACE(std::string(file) + " line " + std::to_string(row.line) + ": " + row.problem);
        /* The nonlinear solve is pinned at its defaults. */
        EXPECT_TRUE(row.options.empty()) << "options are not pinned for this solve";
        Problem p;
        ASSERT_TRUE(findProblem(row.problem, &p));
        const TextModel *t = findTextModel(row.problem);
        ASSERT_NE(t, nullptr) << "no text model of " << row.problem;
        EXPECT_TRUE(agreesWith(row.objective, p.fstar, 1e-6)) << row.objective << " vs published " << p.fstar;
        SlpInstance slp(solver);
        ASSERT_TRUE(slp.build(p, *t)) << slp.error;
        ASSERT_TRUE(slp.solve()) << slp.error;
        EXPECT_EQ(slp.status(), QSLP_NLP_SOLUTION);
        EXPECT_TRUE(agreesWith(slp.objective(), row.objective, 1e-8))
            << slp.objective() << " vs pinned " << row.objective;
        EXPECT_EQ(slp.iterations(), row.iterations);
    }
}

TEST(SlpPins, PinnedSolvesReproduceIterationsAndObjective)
{
    checkPins("qvrx_slp.txt", QSLP_LOCALSOLVER_SLP);
}

TEST(SlpPins, PinnedSolvesOfTheLocalSolverLibrary)
{
    checkPins("qvrx_zelvio.txt", QSLP_LOCALSOLVER_ZELVIO);
}

} // namespace
