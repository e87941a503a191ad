/* slpModels.h -- Hock-Schittkowski problems written for libqvrx's nonlinear
 * solve as text formulas over columns x1..xn. Bounds, sides and the start
 * point come from the collection's record of the same problem, so the two
 * libraries solve one model; only the formulas are written twice. */
#pragma once

#include <string>
#include <vector>

#include "problemSet.h"
#include "qvrx.h"

namespace slpmodels {

struct TextModel {
    const char *name;              /* the collection's name ("hs071") */
    const char *objective;         /* f(x) */
    std::vector<const char *> rows; /* c_i(x), one per constraint of the record */
};

/* The problems written as text; nullptr for a name not in the table. */
const TextModel *findTextModel(const std::string &name);
const std::vector<TextModel> &textModels();

/* A problem of libqvrx and its nonlinear problem holding the model: column
 * j is x(j+1), the last column t carries the objective, row 0 is
 * f(x) - t = 0 and row i + 1 is constraint i. */
struct SlpInstance {
    QVRXprob prob = nullptr;
    QSLPprob slp = nullptr;
    std::string error; /* why building or solving failed */
    /* solver: the local solver (zlv_solver) of the nonlinear component. */
    explicit SlpInstance(int solver = QSLP_LOCALSOLVER_SLP);
    ~SlpInstance();
    SlpInstance(const SlpInstance &) = delete;
    SlpInstance &operator=(const SlpInstance &) = delete;
    /* Loads the record p with the formulas of t; false with error set. */
    bool build(const zvproblems::Problem &p, const TextModel &t);
    /* QSLPnlpoptimize; false with error set when the call itself fails. */
    bool solve();
    int status() const;
    double objective() const;
    int iterations() const;
    std::vector<double> x(int n) const;
};

} // namespace slpmodels
