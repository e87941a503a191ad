/* mpsModel.cpp -- an LP or QP file as a problem record, read by CoinUtils'
 * reader. The objective constant is minus the objective row's RHS entry
 * (the convention clp and our reader share). A QUADOBJ section after the
 * file's ENDATA (share2qp.mps) is read too, because our modelling API's
 * reader takes it: both solvers must see the same model. Each listed entry
 * (i, j, v) adds v/2 x_i^2 when i = j and v x_i x_j otherwise, as our
 * reader does, so a file that lists both triangles gets each off-diagonal
 * term twice. */
#include "benchTypes.h"

#ifdef ZLV_BENCH_HAVE_COINUTILS

#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace ipmbench {

bool haveMpsReader() { return true; }

namespace {

bool fileMentions(const std::string &path, const char *word)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(word), word) == 0) return true;
    return false;
}

} // namespace

bool mpsToProblem(const std::string &path, zvproblems::Problem *out, std::string *error)
{
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    if (io.readMps(path.c_str(), "") != 0) {
        *error = "CoinMpsIO could not read " + path;
        return false;
    }
    const int n = io.getNumCols(), m = io.getNumRows();
    const double inf = io.getInfinity();
    auto bound = [inf](double v) { return v >= inf ? zvproblems::kInf : v <= -inf ? -zvproblems::kInf : v; };
    zvproblems::Problem &p = *out;
    p.name = path.substr(path.find_last_of('/') + 1);
    p.source = "clp 1.17.6 (table clpOptima.txt)";
    p.objKind = zvproblems::ObjKind::Linear;
    p.conKind = zvproblems::ConKind::Linear;
    p.n = n;
    p.m = m;
    for (int j = 0; j < n; ++j) {
        p.xLo.push_back(bound(io.getColLower()[j]));
        p.xUp.push_back(bound(io.getColUpper()[j]));
        p.x0.push_back(0.0);
    }
    for (int i = 0; i < m; ++i) {
        p.cLo.push_back(bound(io.getRowLower()[i]));
        p.cUp.push_back(bound(io.getRowUpper()[i]));
    }
    const CoinPackedMatrix *rows = io.getMatrixByRow();
    auto values = std::make_shared<std::vector<double>>();
    for (int i = 0; i < m; ++i) {
        const CoinBigIndex start = rows->getVectorStarts()[i];
        for (int k = 0; k < rows->getVectorLengths()[i]; ++k) {
            p.jacCons.push_back(i);
            p.jacVars.push_back(rows->getIndices()[start + k]);
            values->push_back(rows->getElements()[start + k]);
        }
    }
    auto cost = std::make_shared<std::vector<double>>(io.getObjCoefficients(), io.getObjCoefficients() + n);
    const double constant = -io.objectiveOffset();

    /* The entries of a following QUADOBJ section, unprocessed (mode 0). */
    auto q1 = std::make_shared<std::vector<int>>(), q2 = std::make_shared<std::vector<int>>();
    auto qv = std::make_shared<std::vector<double>>();
    {
        CoinBigIndex *starts = nullptr;
        int *cols = nullptr;
        double *elements = nullptr;
        /* Only a file that has such a section is read on: CoinUtils
         * reports the end of file as an error otherwise. */
        if (fileMentions(path, "QUADOBJ") && io.readQuadraticMps(nullptr, starts, cols, elements, 0) == 0) {
            for (int j = 0; j < n; ++j)
                for (CoinBigIndex k = starts[j]; k < starts[j + 1]; ++k) {
                    q1->push_back(j);
                    q2->push_back(cols[k]);
                    qv->push_back(cols[k] == j ? 0.5 * elements[k] : elements[k]);
                }
        }
        delete[] starts;
        delete[] cols;
        delete[] elements;
    }
    if (!qv->empty()) p.objKind = zvproblems::ObjKind::Quadratic;
    /* Hessian pattern: one upper-triangle slot per distinct pair. */
    auto slot = std::make_shared<std::vector<int>>();
    for (size_t k = 0; k < qv->size(); ++k) {
        const int a = std::min((*q1)[k], (*q2)[k]), b = std::max((*q1)[k], (*q2)[k]);
        int found = -1;
        for (size_t h = 0; h < p.hessVars1.size(); ++h)
            if (p.hessVars1[h] == a && p.hessVars2[h] == b) found = static_cast<int>(h);
        if (found < 0) {
            found = static_cast<int>(p.hessVars1.size());
            p.hessVars1.push_back(a);
            p.hessVars2.push_back(b);
        }
        slot->push_back(found);
    }
    const size_t nnzH = p.hessVars1.size();
    const auto cons = std::make_shared<std::vector<int>>(p.jacCons);
    const auto vars = std::make_shared<std::vector<int>>(p.jacVars);
    p.f = [cost, constant, q1, q2, qv](const double *x) {
        double f = constant;
        for (size_t j = 0; j < cost->size(); ++j) f += (*cost)[j] * x[j];
        for (size_t k = 0; k < qv->size(); ++k) f += (*qv)[k] * x[(*q1)[k]] * x[(*q2)[k]];
        return f;
    };
    p.c = [cons, vars, values, m](const double *x, double *c) {
        for (int i = 0; i < m; ++i) c[i] = 0.0;
        for (size_t k = 0; k < values->size(); ++k) c[(*cons)[k]] += (*values)[k] * x[(*vars)[k]];
    };
    p.grad = [cost, q1, q2, qv](const double *x, double *g) {
        std::copy(cost->begin(), cost->end(), g);
        for (size_t k = 0; k < qv->size(); ++k) {
            g[(*q1)[k]] += (*qv)[k] * x[(*q2)[k]];
            g[(*q2)[k]] += (*qv)[k] * x[(*q1)[k]];
        }
    };
    p.jac = [values](const double *, double *jac) { std::copy(values->begin(), values->end(), jac); };
    /* Second derivatives: 2v on the diagonal slot of v x_i^2, v on the
     * slot of v x_i x_j. */
    p.hess = [q1, q2, qv, slot, nnzH](const double *, double sigma, const double *, double *h) {
        std::fill(h, h + nnzH, 0.0);
        for (size_t k = 0; k < qv->size(); ++k)
            h[(*slot)[k]] += sigma * ((*q1)[k] == (*q2)[k] ? 2.0 : 1.0) * (*qv)[k];
    };
    return true;
}

} // namespace ipmbench

#else

namespace ipmbench {

bool haveMpsReader() { return false; }

bool mpsToProblem(const std::string &, zvproblems::Problem *, std::string *error)
{
    *error = "built without CoinUtils";
    return false;
}

} // namespace ipmbench

#endif
