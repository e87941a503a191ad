/*
 * qvrxAttributes.cpp -- attributes: counts read live from the store, the
 * state of the last optimisation, and the problem's name and the version.
 */
#include <climits>

#include "problem/qvrxControls.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

// pred is a plain function pointer, so a lambda passed here cannot capture anything.
int64_t countIf(const std::vector<char> &v, bool (*pred)(char))
{
    int64_t n = 0;
    for (char t : v)
        if (pred(t)) ++n;
    return n;
}

// Serves the 32-bit, the 64-bit and the per-objective getters, so a new attribute is added once,
// here. An unknown id fails and leaves v as it was.
int intAttribute(const qvrx::Call &c, int id, int64_t &v)
{
    qvrx_problem &p = c.p;
    switch (id) {
    case QVRX_IATTR_ROWS:
    // The original counts equal the current ones, as no presolved form of the problem is kept.
    case QVRX_IATTR_ORIGINALROWS: v = c.rows(); return 0;
    case QVRX_IATTR_COLS:
    case QVRX_IATTR_ORIGINALCOLS: v = c.cols(); return 0;
    case QVRX_IATTR_SETS:
    case QVRX_IATTR_ORIGINALSETS: v = static_cast<int64_t>(p.sets.size()); return 0;
    case QVRX_IATTR_SETMEMBERS:
        v = 0;
        // Memberships are counted, not distinct columns: sets of 3 and 2 columns give 5 even if
        // they share one.
        for (const qvrx::SosSet &s : p.sets) v += static_cast<int64_t>(s.cols.size());
        return 0;
    case QVRX_IATTR_ELEMS: {
        v = 0;
        const CoinPackedMatrix *m = p.lp->matrix();
        // Without a matrix the count stays 0. Each vector is walked by its start and length
        // because Clp's storage may have gaps between vectors, and stored zeros are left out.
        if (m != nullptr)
            for (int j = 0; j < m->getMajorDim(); ++j)
                for (CoinBigIndex e = m->getVectorStarts()[j]; e < m->getVectorStarts()[j] + m->getVectorLengths()[j]; ++e)
                    if (m->getElements()[e] != 0.0) ++v;
        return 0;
    }
    case QVRX_IATTR_SIMPLEXITER: v = p.iterations; return 0;
    case QVRX_IATTR_LPSTATUS: v = p.lpStatus; return 0;
    case QVRX_IATTR_MIPSTATUS: v = p.mipStatus; return 0;
    case QVRX_IATTR_SPAREROWS: v = 0; return 0;
    case QVRX_IATTR_NAMELENGTH: v = qvrx::nameLengthUnits(p); return 0;
    case QVRX_IATTR_QELEMS: v = static_cast<int64_t>(p.qobj.size()); return 0;
    case QVRX_IATTR_QCONSTRAINTS: v = static_cast<int64_t>(p.qrows.size()); return 0;
    // Every column type other than 'C' counts.
    case QVRX_IATTR_MIPENTS: v = countIf(p.colType, [](char t) { return t != 'C'; }); return 0;
    case QVRX_IATTR_INDICATORS:
        v = 0;
        // An entry counts when it is a column index, 0 or above; negative entries are passed over.
        for (int col : p.indicatorCol)
            if (col >= 0) ++v;
        return 0;
    case QVRX_IATTR_SOLSTATUS: v = p.solStatus; return 0;
    case QVRX_IATTR_SOLVESTATUS: v = p.solveStatus; return 0;
    case QVRX_IATTR_STOPSTATUS: v = p.stopStatus; return 0;
    case QVRX_IATTR_NODES: v = p.nodes; return 0;
    case QVRX_IATTR_MIPSOLS: v = p.mipSols; return 0;
    // Includes the terminating zero: "plan" gives 5, the same size QVRXgetstringattrib reports in
    // nbytes.
    case QVRX_IATTR_PROBNAMELENGTH: v = static_cast<int64_t>(p.name.size()) + 1; return 0;
    case QVRX_IATTR_GENCONS: v = static_cast<int64_t>(p.gencons.size()); return 0;
    case QVRX_IATTR_PWLCONS: v = static_cast<int64_t>(p.pwls.size()); return 0;
    case QVRX_IATTR_OBJECTIVES:
    // The first objective lives in the problem itself and p.objectives holds the further ones, so
    // two entries there give 3.
    case QVRX_IATTR_SOLVEDOBJS: v = 1 + static_cast<int64_t>(p.objectives.size()); return 0;
    case QVRX_IATTR_OBJNZS: {
        v = 0;
        const double *obj = p.lp->getObjCoefficients();
        // Counts linear coefficients; quadratic terms have QVRX_IATTR_QELEMS.
        for (int j = 0; j < c.cols(); ++j)
            if (obj[j] != 0.0) ++v;
        return 0;
    }
    default: return c.fail(QVRX_ERR_ARGUMENT, "%d is not an integer attribute", id);
    }
}

int dblAttribute(const qvrx::Call &c, int id, double &v)
{
    switch (id) {
    case QVRX_DATTR_LPOBJVAL: v = c.p.lpObjective; return 0;
    case QVRX_DATTR_MIPOBJVAL: v = c.p.mipObjective; return 0;
    case QVRX_DATTR_BESTBOUND: v = c.p.bestBound; return 0;
    case QVRX_DATTR_OBJSENSE: v = c.p.objSense; return 0;
    case QVRX_DATTR_TESTWRITEBACK: {
        // The cell to read is chosen by a control, not by an argument. It is checked before it
        // indexes the array: 1 to QVRX_TESTWB_COUNT - 1 are accepted, 0 is refused.
        const int64_t cell = qvrx::intControl(c.p, QVRX_ICTRL_TESTWRITEBACK);
        if (cell <= 0 || cell >= QVRX_TESTWB_COUNT)
            return c.fail(QVRX_ERR_ARGUMENT, "control testwriteback selects %lld, which is no write-back cell",
                          static_cast<long long>(cell));
        v = c.p.run.writeback[cell];
        return 0;
    }
    default: return c.fail(QVRX_ERR_ARGUMENT, "%d is not a double attribute", id);
    }
}

// Uses the same count as QVRX_IATTR_OBJECTIVES: with two further objectives, indices 0 to 2 pass.
int checkSolve(const qvrx::Call &c, int solveidx)
{
    const int n = 1 + static_cast<int>(c.p.objectives.size());
    if (solveidx < 0 || solveidx >= n)
        return c.fail(QVRX_ERR_ARGUMENT, "objective %d is out of range (the problem has %d objectives)", solveidx, n);
    return 0;
}

} // namespace

extern "C" {

int QVRXgetintattrib64(QVRXprob prob, int id, int64_t *value)
{
    return qvrx::run(prob, "QVRXgetintattrib64", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        return intAttribute(c, id, *value);
    });
}

int QVRXgetintattrib(QVRXprob prob, int id, int *value)
{
    return qvrx::run(prob, "QVRXgetintattrib", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        // The value goes through a 64-bit local so that one too large for int, such as 3000000000,
        // fails and leaves *value untouched instead of being cut.
        int64_t v = 0;
        if (int rc = intAttribute(c, id, v)) return rc;
        if (v < INT_MIN || v > INT_MAX)
            return c.fail(QVRX_ERR_ARGUMENT, "the value of attribute %d needs the 64-bit getter", id);
        *value = static_cast<int>(v);
        return 0;
    });
}

int QVRXgetdblattrib(QVRXprob prob, int id, double *value)
{
    return qvrx::run(prob, "QVRXgetdblattrib", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        return dblAttribute(c, id, *value);
    });
}

int QVRXgetstringattrib(QVRXprob prob, int id, char *value, int maxbytes, int *nbytes)
{
    return qvrx::run(prob, "QVRXgetstringattrib", [&](const qvrx::Call &c) {
        std::string s;
        if (id == QVRX_SATTR_PROBNAME) {
            s = c.p.name;
        } else if (id == QVRX_SATTR_VERSION) {
            char version[QVRX_VERSIONLENGTH];
            QVRXgetversion(version);
            s = version;
        } else {
            return c.fail(QVRX_ERR_ARGUMENT, "%d is not a string attribute", id);
        }
        // Set from the full text, whatever maxbytes is, so a caller can learn the size needed and
        // call again with a larger buffer.
        if (nbytes != nullptr) *nbytes = static_cast<int>(s.size()) + 1;
        qvrx::copyText(s, value, maxbytes);
        return 0;
    });
}

int QVRXgetobjintattrib64(QVRXprob prob, int solveidx, int id, int64_t *value)
{
    /* Until a multi-objective solve keeps attributes per objective, every
     * objective answers with the problem's own. */
    return qvrx::run(prob, "QVRXgetobjintattrib64", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        // The index does not alter the answer, but one out of range still fails.
        if (int rc = checkSolve(c, solveidx)) return rc;
        return intAttribute(c, id, *value);
    });
}

// The double counterpart of QVRXgetobjintattrib64: solveidx is checked and the problem's own value
// returned.
int QVRXgetobjdblattrib(QVRXprob prob, int solveidx, int id, double *value)
{
    return qvrx::run(prob, "QVRXgetobjdblattrib", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = checkSolve(c, solveidx)) return rc;
        return dblAttribute(c, id, *value);
    });
}

} /* extern "C" */
