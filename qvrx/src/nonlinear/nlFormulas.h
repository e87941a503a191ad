/*
 * nlFormulas.h -- parsed formulas (token lists, end token included) as
 * every reader of them sees them: their shape rule, their value at a point
 * and the user functions they call (nonlinear/nlFormulas.cpp). The
 * derivative tape (nonlinear/nlTape.h) follows the same values.
 */
#ifndef QVRX_NL_FORMULAS_H
#define QVRX_NL_FORMULAS_H

#include <cstddef>
#include <string>
#include <vector>

#include "qvrx.h"

namespace qvrx {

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

} // namespace qvrx

#endif /* QVRX_NL_FORMULAS_H */
