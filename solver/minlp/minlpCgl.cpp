/*
 * minlpCgl.cpp -- the plain-array bridge over Cgl's MIR and clique
 * generators (see minlpCgl.h).
 */
#include "minlp/minlpCgl.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include <CglClique.hpp>
#include <CglMixedIntegerRounding.hpp>
#include <CglTreeInfo.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>
#include <OsiCuts.hpp>
#include <OsiRowCut.hpp>

#include "lpsolver/clpBridge.h"

namespace zlvcgl {
namespace {

/* A row Clp can take (lpsolver/clpBridge.h): Clp holds the generators'
 * rows, and a value beyond its limits fails an assertion inside it that
 * ends the process. */
bool rowWithinLimits(int32_t length, const double *elements, double rhs, char sense)
{
    for (int32_t k = 0; k < length; k++)
        if (!zlvclp::Clp_valueWithinLimits(elements[k])) return false;
    const double lower = sense == 'G' || sense == 'E' ? rhs : -DBL_MAX;
    const double upper = sense == 'L' || sense == 'E' ? rhs : DBL_MAX;
    return zlvclp::Clp_boundsWithinLimits(&lower, &upper, 1);
}

/* Column bounds Clp can take, and a point the generators can compute
 * with. */
bool columnsWithinLimits(int32_t numCols, const double *colLower, const double *colUpper, const double *x)
{
    if (!zlvclp::Clp_boundsWithinLimits(colLower, colUpper, numCols)) return false;
    for (int32_t j = 0; j < numCols; j++)
        if (!zlvclp::Clp_valueWithinLimits(x[j])) return false;
    return true;
}

/* A read-only solver interface over the caller's arrays. Clp holds the
 * rows and bounds; the point, the row activities at it, integrality and
 * the primal tolerance come from the arrays and the call, since no solve
 * ever happens. Rows holding a value Clp cannot take are left out: a cut
 * is a row over the columns, so none refers to a row by its index. The
 * columns and the point must be within the limits (columnsWithinLimits). */
class ArraySolver : public OsiClpSolverInterface {
public:
    ArraySolver(int32_t numRows, int32_t numCols, const int32_t *rowStarts, const int32_t *rowLengths,
                const int32_t *colIndices, const double *rowElements, const double *colLower,
                const double *colUpper, const double *rowRhs, const char *rowSense, const double *x,
                const int32_t *colTypes, double primalTol)
        : x_(x, x + numCols), types_(colTypes, colTypes + numCols), zeroCols_(numCols, 0.0), colType_(numCols, 0),
          primalTol_(primalTol)
    {
        messageHandler()->setLogLevel(0);
        CoinPackedMatrix rows(false, 0.0, 0.0);
        rows.setDimensions(0, numCols);
        std::vector<char> sense;
        std::vector<double> rhs;
        for (int32_t i = 0; i < numRows; i++) {
            const double *elements = rowElements + rowStarts[i];
            if (!rowWithinLimits(rowLengths[i], elements, rowRhs[i], rowSense[i])) continue;
            rows.appendRow(rowLengths[i], colIndices + rowStarts[i], elements);
            double s = 0.0;
            for (int32_t k = rowStarts[i]; k < rowStarts[i] + rowLengths[i]; k++) s += rowElements[k] * x[colIndices[k]];
            activity_.push_back(s);
            sense.push_back(rowSense[i]);
            rhs.push_back(rowRhs[i]);
        }
        zeroRows_.assign(activity_.size(), 0.0);
        std::vector<double> lo(colLower, colLower + numCols), up(colUpper, colUpper + numCols);
        std::vector<double> range(activity_.size(), 0.0);
        loadProblem(rows, lo.data(), up.data(), zeroCols_.data(), sense.data(), rhs.data(), range.data());
        for (int32_t j = 0; j < numCols; j++) {
            if (types_[j] >= 0) setInteger(j);
            colType_[j] = types_[j] == 1 ? 1 : types_[j] == 0 ? 2 : 0;
        }
    }
    ArraySolver(const ArraySolver &) = default;
    OsiSolverInterface *clone(bool = true) const override { return new ArraySolver(*this); }

    const double *getColSolution() const override { return x_.data(); }
    const double *getRowActivity() const override { return activity_.data(); }
    const double *getRowPrice() const override { return zeroRows_.data(); }
    const double *getReducedCost() const override { return zeroCols_.data(); }
    double getObjValue() const override { return 0.0; }
    bool isProvenOptimal() const override { return true; }
    bool isInteger(int j) const override { return types_[j] >= 0; }
    bool isBinary(int j) const override { return types_[j] == 1; }
    bool isContinuous(int j) const override { return types_[j] < 0; }
    bool isIntegerNonBinary(int j) const override { return types_[j] == 0; }
    const char *getColType(bool = false) const override { return colType_.data(); }
    bool getDblParam(OsiDblParam key, double &value) const override
    {
        if (key == OsiPrimalTolerance) {
            value = primalTol_;
            return true;
        }
        return OsiClpSolverInterface::getDblParam(key, value);
    }

private:
    std::vector<double> x_;
    std::vector<int32_t> types_;
    std::vector<double> activity_;
    std::vector<double> zeroCols_, zeroRows_;
    std::vector<char> colType_;
    double primalTol_;
};

/* Copies the kept cuts of cs into calloc'd arrays. Returns 1, or 0 when an
 * allocation failed (nothing is handed out then and numCuts is 0). */
int copyCuts(const OsiCuts &cs, double rhsLimit, int32_t *numCuts, int32_t *numCutElements, int32_t **cutStarts,
             int32_t **cutLengths, int32_t **cutIndices, double **cutElements, double **cutRhs, char **cutSense)
{
    std::vector<int> kept;
    int64_t elements = 0;
    for (int k = 0; k < cs.sizeRowCuts(); k++) {
        const OsiRowCut &cut = cs.rowCut(k);
        const double r = cut.rhs();
        if (!(r > -rhsLimit && r < rhsLimit) || cut.row().getNumElements() == 0) continue;
        /* A cut goes into the node LPs: one Clp could not take is no use. */
        if (!rowWithinLimits(cut.row().getNumElements(), cut.row().getElements(), r, 'L')) continue;
        kept.push_back(k);
        elements += cut.row().getNumElements();
    }
    const size_t nc = kept.size(), ne = (size_t)elements;
    int32_t *starts = (int32_t *)std::calloc(nc ? nc : 1, sizeof(int32_t));
    int32_t *lengths = (int32_t *)std::calloc(nc ? nc : 1, sizeof(int32_t));
    int32_t *indices = (int32_t *)std::calloc(ne ? ne : 1, sizeof(int32_t));
    double *coefs = (double *)std::calloc(ne ? ne : 1, sizeof(double));
    double *rhs = (double *)std::calloc(nc ? nc : 1, sizeof(double));
    char *sense = (char *)std::calloc(nc ? nc : 1, sizeof(char));
    if (!starts || !lengths || !indices || !coefs || !rhs || !sense) {
        std::free(starts); std::free(lengths); std::free(indices);
        std::free(coefs); std::free(rhs); std::free(sense);
        *numCuts = 0;
        return 0;
    }
    int32_t pos = 0;
    for (size_t c = 0; c < nc; c++) {
        const OsiRowCut &cut = cs.rowCut(kept[c]);
        const CoinPackedVector &row = cut.row();
        starts[c] = pos;
        lengths[c] = row.getNumElements();
        rhs[c] = cut.rhs();
        sense[c] = 'L';
        for (int e = 0; e < row.getNumElements(); e++) {
            indices[pos] = row.getIndices()[e];
            coefs[pos] = row.getElements()[e];
            pos++;
        }
    }
    *numCuts = (int32_t)nc;
    *numCutElements = pos;
    *cutStarts = starts;
    *cutLengths = lengths;
    *cutIndices = indices;
    *cutElements = coefs;
    *cutRhs = rhs;
    *cutSense = sense;
    return 1;
}

} // namespace

int Cgl_MixedIntegerRounding(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t *rowStarts,
                             const int32_t *rowLengths, const int32_t *colIndices, double rhsLimit,
                             const double *rowElements, const double *colLower, const double *colUpper,
                             const double *rowRhs, const char *rowSense, const double *x, const int32_t *colTypes,
                             int16_t flag, int32_t *numCuts, int32_t *numCutElements, int32_t **cutStarts,
                             int32_t **cutLengths, int32_t **cutIndices, double **cutElements, double **cutRhs,
                             char **cutSense)
{
    (void)numElements;
    (void)flag;
    *numCuts = 0;
    if (!columnsWithinLimits(numCols, colLower, colUpper, x)) return 0;
    try {
        ArraySolver si(numRows, numCols, rowStarts, rowLengths, colIndices, rowElements, colLower, colUpper, rowRhs,
                       rowSense, x, colTypes, 1e-7);
        OsiCuts cs;
        {
            CglMixedIntegerRounding mir(1, true, 1, -1);
            mir.generateCuts(si, cs, CglTreeInfo());
        }
        *numCuts = cs.sizeRowCuts();
        if (*numCuts == 0) return 0;
        return copyCuts(cs, rhsLimit, numCuts, numCutElements, cutStarts, cutLengths, cutIndices, cutElements,
                        cutRhs, cutSense);
    } catch (const std::exception &) {
        return 0;
    } catch (...) {
        /* CoinError is not a std::exception; the boundary stays closed. */
        return 0;
    }
}

int Cgl_Clique(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t *rowStarts,
               const int32_t *rowLengths, const int32_t *colIndices, double fracTol, double rhsLimit,
               double cliqueTol, const double *rowElements, const double *colLower, const double *colUpper,
               const double *rowRhs, const char *rowSense, const double *x, const int32_t *colTypes, int16_t flag,
               int32_t *numCuts, int32_t *numCutElements, int32_t **cutStarts, int32_t **cutLengths,
               int32_t **cutIndices, double **cutElements, double **cutRhs, char **cutSense)
{
    (void)numElements;
    (void)flag;
    *numCuts = 0;
    if (!columnsWithinLimits(numCols, colLower, colUpper, x)) return 0;
    try {
        ArraySolver si(numRows, numCols, rowStarts, rowLengths, colIndices, rowElements, colLower, colUpper, rowRhs,
                       rowSense, x, colTypes, fracTol);
        OsiCuts cs;
        {
            CglClique clique(false, false);
            clique.setDoRowClique(true);
            clique.setDoStarClique(true);
            clique.setStarCliqueNextNodeMethod(CglClique::SCL_MAX_XJ_MAX_DEG);
            clique.setStarCliqueCandidateLengthThreshold(12);
            clique.setRowCliqueCandidateLengthThreshold(12);
            clique.setStarCliqueReport(false);
            clique.setRowCliqueReport(false);
            /* -1 is the generator's "take it from the solver" marker; the
             * next value up gives the same test (any positive sum). */
            clique.setMinViolation(cliqueTol == -1.0 ? std::nextafter(-1.0, 0.0) : cliqueTol);
            CglTreeInfo info;
            info.level = -1;
            info.pass = -1;
            info.formulation_rows = -1;
            info.options = 0;
            info.inTree = false;
            clique.generateCuts(si, cs, info);
        }
        *numCuts = cs.sizeRowCuts();
        if (*numCuts == 0) return 0;
        return copyCuts(cs, rhsLimit, numCuts, numCutElements, cutStarts, cutLengths, cutIndices, cutElements,
                        cutRhs, cutSense);
    } catch (...) {
        return 0;
    }
}

} // namespace zlvcgl
