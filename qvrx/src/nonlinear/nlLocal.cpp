/*
 * nlLocal.cpp -- one run of the nonlinear component's local solver, the
 * one zlv_solver picks: libzelvio1310 (nonlinear/nlZelvioBridge.cpp, the
 * library loaded by nonlinear/nlZelvioLoad.cpp), or the successive linear
 * programming (nonlinear/nlSlp.cpp) when it is asked for or when the
 * library cannot be loaded. The multistart pool (nonlinear/nlSolve.cpp)
 * and the nodes of the search over integer columns (nonlinear/nlTree.cpp)
 * are such runs.
 */
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "nonlinear/nlZelvio.h"

namespace qvrx {

int runLocal(qvrx_problem &p, qslp_problem &slp, std::vector<double> x0, const ColumnBounds *bounds, NlResult &out,
             int &iterations)
{
    if (qvrx::nlIntControl(slp, QSLP_ICTRL_ZLV_SOLVER) != QSLP_LOCALSOLVER_SLP) {
        std::string why;
        if (const ZelvioApi *zv = zelvio(why)) return runZelvio(p, slp, *zv, std::move(x0), bounds, out, iterations);
        if (!slp.fallbackSaid) {
            printNonlinear(slp, 3, 10, "The local solver libzelvio1310 cannot be loaded (%s): the successive linear "
                                       "programming solves in its place", why.c_str());
            slp.fallbackSaid = true;
        }
    }
    return runSlp(p, slp, std::move(x0), bounds, out, iterations);
}

} // namespace qvrx
