/* What the nonlinear optimisation makes of values at the edge of what it
 * takes: bounds that cross (infeasible for both local solvers), values an
 * unchecked store kept that no solver may see (refused by name on every
 * path), and rows whose linearisation lies far beyond Clp's range. */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qvrxSlpFixture.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

class NonlinearEdges : public Slp {
protected:
    void use(int solver) { ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, solver), 0); }
    /* min x0 + x1 s.t. r0: x0 + x1 <= 4, r1: exp(x0) + x1 <= 100, x in
     * [0, 10]: the optimum is the origin. */
    void loadSmall()
    {
        load({1, 1}, {0, 0}, {10, 10}, "LL", {4, 100});
        linear(0, 0, 1.0);
        linear(0, 1, 1.0);
        linear(1, 1, 1.0);
        coef(1, -1, 1.0, F().rb().col(0).fn(QSLP_IFUN_EXP));
    }
    /* A change made with the value checks off, as the Python package's
     * setcheckedmode(False) makes it. */
    bool unchecked(const std::function<int()> &change)
    {
        EXPECT_EQ(QVRXsetcheckedmode(0), 0);
        const int rc = change();
        EXPECT_EQ(QVRXsetcheckedmode(1), 0);
        EXPECT_EQ(rc, 0) << error() << slpError();
        return rc == 0;
    }
};

/* libzelvio1310 proves crossed bounds infeasible before its first
 * iteration; the successive linear programming says the same, and so does
 * the search of a problem with integer columns when no integer lies
 * within a column's bounds or a continuous column's bounds cross. */
TEST_F(NonlinearEdges, CrossedBoundsAreInfeasibleForBothLocalSolvers)
{
    const struct {
        const char *name;
        char type; /* of column 1 */
        double lb0, ub0, lb1, ub1;
    } cases[] = {
        {"as given", 'C', 0, 10, 0, 10},
        {"lower bound above the upper", 'C', 2, 1, 0, 10},
        {"an integer column without an integer", 'I', 0, 10, 0.2, 0.8},
        {"crossed beside an integer column", 'I', 2, 1, 0, 3},
    };
    for (int solver : {QSLP_LOCALSOLVER_SLP, QSLP_LOCALSOLVER_ZELVIO})
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(k.name) + (solver == QSLP_LOCALSOLVER_SLP ? ", slp" : ", libzelvio1310"));
            loadSmall();
            use(solver);
            const int cols[] = {0, 0, 1, 1}, one = 1;
            const char types[] = {'L', 'U', 'L', 'U'};
            const double values[] = {k.lb0, k.ub0, k.lb1, k.ub1};
            ASSERT_EQ(QVRXchgbounds(prob, 4, cols, types, values), 0) << error();
            ASSERT_EQ(QVRXchgcoltype(prob, 1, &one, &k.type), 0) << error();
            int solvestatus = -1, solstatus = -1;
            ASSERT_EQ(QVRXoptimize(prob, "s", &solvestatus, &solstatus), 0) << error();
            int nlp = -1;
            ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &nlp), 0);
            if (k.lb0 <= k.ub0 && k.type == 'C') {
                EXPECT_EQ(nlp, QSLP_NLP_SOLUTION);
                EXPECT_NEAR(objective(), 0.0, 1e-7);
                continue;
            }
            EXPECT_EQ(nlp, QSLP_NLP_INFEASIBLE);
            EXPECT_EQ(solvestatus, QVRX_SOLVESTATUS_COMPLETED);
            EXPECT_EQ(solstatus, QVRX_SOLSTATUS_INFEASIBLE);
        }
}

/* Unchecked mode stores what it is given. Every optimisation, the LP and
 * the MIP ones and the nonlinear one with either local solver, refuses a
 * store holding a value a solver cannot take, and names the value and its
 * place; the nonlinear data are refused by the nonlinear one. Nothing of
 * such a value vanishes on the way: a load keeps a matrix entry that is
 * not a number for the readers. */
TEST_F(NonlinearEdges, UncheckedValuesNeverReachASolver)
{
    const int r0 = 0, r1 = 1, c0 = 0, c1 = 1;
    const double nan = kNan;
    const struct {
        const char *name;
        bool store; /* a value of the store: the LP and MIP optimisations refuse it as well */
        std::function<int(QVRXprob, QSLPprob)> change;
        const char *text;
    } cases[] = {
        {"right-hand side", true, [&](QVRXprob p, QSLPprob) { return QVRXchgrhs(p, 1, &r0, &nan); },
         "the right-hand side of row 0 is not a number"},
        {"objective coefficient", true, [&](QVRXprob p, QSLPprob) { return QVRXchgobj(p, 1, &c1, &nan); },
         "the objective coefficient of column 1 (nan)"},
        {"bound", true,
         [&](QVRXprob p, QSLPprob) {
             const char u = 'U';
             return QVRXchgbounds(p, 1, &c0, &u, &nan);
         },
         "the upper bound of column 0 is not a number"},
        {"matrix coefficient", true, [&](QVRXprob p, QSLPprob) { return QVRXchgcoef(p, r0, c1, nan); },
         "the matrix coefficient of row 0, column 1 (nan)"},
        {"quadratic objective", true, [&](QVRXprob p, QSLPprob) { return QVRXchgqobj(p, c0, c0, nan); },
         "the quadratic objective coefficient of columns 0 and 0 is not a number"},
        {"loaded matrix entry", true,
         [&](QVRXprob p, QSLPprob) {
             const double rhs[] = {4}, obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, nan};
             const int64_t start[] = {0, 1, 2};
             const int rowind[] = {0, 0};
             return QVRXloadlp64(p, "nan", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub);
         },
         "the matrix coefficient of row 0, column 1 (nan)"},
        {"set reference value", true,
         [&](QVRXprob p, QSLPprob) {
             const int64_t start[] = {0};
             const int cols[] = {0, 1};
             const double refs[] = {1.0, nan};
             return QVRXaddsets64(p, 1, 2, "1", start, cols, refs);
         },
         "reference value 1 of set 0 is not a number"},
        {"semi-continuous limit", true,
         [&](QVRXprob p, QSLPprob) {
             const char s = 'S';
             const int rc = QVRXchgcoltype(p, 1, &c0, &s);
             return rc != 0 ? rc : QVRXchgglblimit(p, 1, &c0, &nan);
         },
         "the limit of column 0 is not a number"},
        {"initial value", false,
         [&](QVRXprob, QSLPprob s) {
             return QSLPchgvar(s, c0, nullptr, nullptr, nullptr, nullptr, nullptr, &nan, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
         },
         "the initial value of column 0 is not a number"},
        {"formula constant", false,
         [&](QVRXprob, QSLPprob s) {
             const int types[] = {QSLP_TOK_COL, QSLP_TOK_CON, QSLP_TOK_OP, QSLP_TOK_EOF};
             const double values[] = {0, nan, QSLP_OP_PLUS, 0};
             const double factor = 1.0;
             return QSLPchgcoef(s, r1, -1, &factor, 1, types, values);
         },
         "token 1 of the formula of row 1, column -1 is not a number"},
        {"distribution factor", false,
         [&](QVRXprob, QSLPprob s) {
             double value = nan;
             return QSLPchgdf(s, c1, r1, &value);
         },
         "the distribution factor of column 1 in row 1 is not a number"},
        {"quadratic row", false,
         [&](QVRXprob p, QSLPprob) { return QVRXaddqmatrix64(p, r1, 1, &c0, &c0, &nan); },
         "the quadratic coefficient of row 1, columns 0 and 0 is not a number"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        loadSmall();
        if (!unchecked([&] { return k.change(prob, slp); })) continue;
        if (std::string(k.name) == "loaded matrix entry") {
            int64_t start[2], n = 0;
            int rows[2];
            double values[2];
            ASSERT_EQ(QVRXgetcols64(prob, start, rows, values, 2, &n, 1, 1), 0);
            ASSERT_EQ(n, 1);
            EXPECT_TRUE(std::isnan(values[0]));
        }
        for (int solver : {QSLP_LOCALSOLVER_SLP, QSLP_LOCALSOLVER_ZELVIO}) {
            use(solver);
            EXPECT_EQ(QSLPnlpoptimize(slp, ""), QVRX_ERR_SOLVER);
            EXPECT_NE(slpError().find(k.text), std::string::npos) << slpError();
            EXPECT_NE(slpError().find("QSLPnlpoptimize: "), std::string::npos) << slpError();
            int solvestatus = -1, solstatus = -1;
            EXPECT_NE(QVRXoptimize(prob, "s", &solvestatus, &solstatus), 0);
            EXPECT_NE(error().find(k.text), std::string::npos) << error();
        }
        if (!k.store) continue;
        EXPECT_EQ(QVRXlpoptimize(prob, ""), QVRX_ERR_SOLVER);
        EXPECT_NE(error().find(k.text), std::string::npos) << error();
        EXPECT_EQ(QVRXmipoptimize(prob, ""), QVRX_ERR_SOLVER);
        EXPECT_NE(error().find(k.text), std::string::npos) << error();
    }
}

/* exp(50 x) at the start x = 5 is 3.7e108 and its slope 1.9e110, values
 * far beyond the 1e20 Clp takes: the linear programming still moves to
 * the optimum x = ln(100) / 50, on either side of the row. And a problem
 * without rows or columns is solved, its objective 0. */
TEST_F(NonlinearEdges, RowsFarBeyondTheLpSolversRangeAreSolved)
{
    for (const char *type : {"L", "G"}) {
        SCOPED_TRACE(type);
        const bool upper = type[0] == 'L';
        load({upper ? -1.0 : 1.0}, {-10}, {10}, type, {100});
        coef(0, -1, 1.0, F().rb().con(50).col(0).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_EXP));
        start({5.0});
        EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
        EXPECT_NEAR(x()[0], std::log(100.0) / 50.0, 1e-7);
    }
    load({}, {}, {}, "", {});
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(objective(), 0.0);
}

} // namespace
