/*
 * qvrxSlp.h -- the records of the nonlinear component that live on its own
 * handle (user functions, tolerance sets, the multistart pool, callbacks,
 * the last solution) and the pieces its source files share. Included by
 * qvrxInternal.h before the nonlinear problem record.
 */
#ifndef QVRX_SLP_H
#define QVRX_SLP_H

#include <cstdint>
#include <string>
#include <vector>

#include "qvrx.h"

namespace qvrx {

/* A function a formula calls through a QSLP_TOK_FUN token. */
struct UserFunction {
    std::string name;
    int type = QSLP_USERFUNC_SIMPLE; /* QSLP_USERFUNC_SIMPLE or QSLP_USERFUNC_DELTA */
    int nin = 0;
    QSLPuserfunc f = nullptr;
    void *object = nullptr;
    /* The serial of the nonlinear problem that registered it: a copy
     * shares the function with that problem and may call it only while
     * that problem exists. */
    uint64_t owner = 0;
};

/* Nine tolerances and a status word whose bit k says tolerance k is set. */
struct TolSet {
    int status = 0;
    double tols[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

/* One job of the multistart pool: a start point and control settings, or
 * a preset that generates its jobs when the pool runs. */
struct MsJob {
    std::string description;
    int preset = -1; /* -1: a plain job */
    int count = 1;   /* jobs a preset generates */
    std::vector<int> ivcols;
    std::vector<double> ivvals;
    std::vector<int> intIds, intVals;
    std::vector<int> dblIds;
    std::vector<double> dblVals;
    void *object = nullptr; /* handed back to the multistart callbacks as given */
};

/* One registration per kind; a new one replaces the old. */
enum class SlpEvent {
    CascadeEnd, CascadeStart, CascadeVar, CascadeVarFail, CoefEvalError, Construct, Destroy, DrCol, IntSol,
    IterEnd, IterStart, IterVar, MsJobEnd, MsJobStart, MsWinner, OptNode, PreNode, PreUpdateLinearization,
    SlpEnd, SlpNode, SlpStart, Count
};

struct SlpCallback {
    void (*f)(void) = nullptr;
    void *data = nullptr;
};

struct SlpCallbacks {
    SlpCallback kinds[static_cast<int>(SlpEvent::Count)];
};

/* What the last nonlinear optimisation left behind. */
struct SlpResult {
    bool present = false;
    int nlpStatus = QSLP_NLP_UNSTARTED;
    double objective = 0.0;
    int iterations = 0;
    int jobs = 0;           /* multistart jobs run */
    double violation = 0.0; /* largest violation of a bound or row at the solution */
    std::vector<double> x, slack, duals, djs;
};

/* A failure that QSLPsetfunctionerror reports belongs to the evaluation
 * running on the calling thread, whichever nonlinear problem it names: a
 * function that a copy shares with its source may still report through
 * the source's handle. Cleared before a user function is called, taken
 * after it returns. */
void clearFunctionError();
bool takeFunctionError();

/* Whether slp may call u: one it registered itself, or one shared with a
 * nonlinear problem that still exists; false with the reason. */
bool functionUsable(const qslp_problem &slp, const UserFunction &u, std::string &why);

/* The user functions a formula may call, as the evaluator sees them. */
class FormulaFunctions {
public:
    virtual ~FormulaFunctions() = default;
    virtual int count() const = 0;
    virtual int arguments(int index) const = 0;
    /* False with the reason when the function fails. */
    virtual bool call(int index, const double args[], double &value, std::string &why) const = 0;
    /* The value and, when the function gives them (given true), its
     * partial derivatives in derivs; false with the reason when it fails. */
    virtual bool partials(int index, const double args[], double &value, double derivs[], bool &given,
                          std::string &why) const
    {
        given = false;
        (void)derivs;
        return call(index, args, value, why);
    }
};

/* The functions of one nonlinear problem. With deltas set, functions of
 * type QSLP_USERFUNC_DELTA are asked for their derivatives as well. */
class SlpFunctions : public FormulaFunctions {
public:
    explicit SlpFunctions(qslp_problem &slp, bool deltas = false) : slp_(slp), deltas_(deltas) {}
    int count() const override;
    int arguments(int index) const override;
    bool call(int index, const double args[], double &value, std::string &why) const override;
    bool partials(int index, const double args[], double &value, double derivs[], bool &given,
                  std::string &why) const override;

private:
    /* Calls u, of type QSLP_USERFUNC_DELTA, asking for its partial
     * derivatives into derivs unless derivs is NULL; false with the reason
     * when it reports an error. */
    bool delta(const UserFunction &u, const double args[], double &value, double derivs[], std::string &why) const;
    qslp_problem &slp_;
    bool deltas_;
};

/* The value of a parsed formula (end token included) at x, its user
 * functions taken from functions (NULL: none); false with the reason when
 * it cannot be evaluated. Without x only its shape is checked. */
bool evaluateFormula(const int types[], const double values[], const double x[], int ncols,
                     const FormulaFunctions *functions, double &value, std::string &why);
/* The broken line of a QSLP_IFUN_PWL call at args = {x, x1, y1, ..., xn,
 * yn}: through the points, extended beyond both ends along its first and
 * last segments; false with the reason where it is vertical. With slope,
 * also the slope of the segment the value lies on (0 at the point where
 * it ends vertically). */
bool piecewiseLinear(const std::vector<double> &args, double &value, std::string &why, double *slope = nullptr);
/* The shape rule of one token of a parsed formula, the one every reader
 * of token programs applies so that they all accept the same formulas:
 * null when the token can follow a stack of depth values whose innermost
 * open argument list begins at marks.back(), else what is wrong. takes is
 * how many values it consumes (an operator's operands or a call's
 * arguments; the call's mark is the reader's to pop). */
const char *formulaTokenFault(int type, double value, int ncols, const FormulaFunctions *functions, size_t depth,
                              const std::vector<size_t> &marks, size_t &takes);
/* The reason a formula is refused at token k, as every reader words it. */
std::string formulaTokenText(size_t k, int type, double value, const char *fault);
/* The number of tokens of a well-formed formula, end token included; 0
 * with the reason when it is not one. */
size_t checkFormula(const int types[], const double values[], int ncols, const FormulaFunctions *functions,
                    std::string &why);

/* A coefficient's formula as infix text, columns and user functions by
 * name (what QSLPgetccoef gives and QSLPchgccoef reads). */
std::string formulaText(qslp_problem &slp, const NlCoef &c);

/* A nonlinear control's value (0 for an id that is not one). */
int slpIntControl(const qslp_problem &slp, int id);
double slpDblControl(const qslp_problem &slp, int id);

/* Copies the last nonlinear solution out (NULL arrays are skipped); false
 * when there is none for the problem's current size. */
bool slpSolution(const qslp_problem &slp, double x[], double slack[], double duals[], double djs[]);

} // namespace qvrx

#endif /* QVRX_SLP_H */
