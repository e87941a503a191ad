/* mpsModel.cpp -- an LP file as a problem record, read by CoinUtils'
 * reader. The objective constant is minus the objective row's RHS entry
 * (the convention clp and our reader share). Quadratic sections are not
 * read: the table of clp's optima holds the LP values. */
#include "benchTypes.h"

#ifdef ZLV_BENCH_HAVE_COINUTILS

#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include <memory>

namespace ipmbench {

bool haveMpsReader() { return true; }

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
    const auto cons = std::make_shared<std::vector<int>>(p.jacCons);
    const auto vars = std::make_shared<std::vector<int>>(p.jacVars);
    p.f = [cost, constant](const double *x) {
        double f = constant;
        for (size_t j = 0; j < cost->size(); ++j) f += (*cost)[j] * x[j];
        return f;
    };
    p.c = [cons, vars, values, m](const double *x, double *c) {
        for (int i = 0; i < m; ++i) c[i] = 0.0;
        for (size_t k = 0; k < values->size(); ++k) c[(*cons)[k]] += (*values)[k] * x[(*vars)[k]];
    };
    p.grad = [cost](const double *, double *g) { std::copy(cost->begin(), cost->end(), g); };
    p.jac = [values](const double *, double *jac) { std::copy(values->begin(), values->end(), jac); };
    p.hess = [](const double *, double, const double *, double *) {};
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
