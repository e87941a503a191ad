/*
 * minlpCgl.h -- plain-array bridge to the Cgl mixed-integer rounding and
 * clique generators.
 *
 * The mixed-integer code keeps rows, bounds and points in plain arrays; Cgl
 * reads its problem from an Osi solver interface. Each call presents the
 * arrays to one fresh generator through a read-only interface over Clp's
 * (integrality from colTypes, the point and its row activities as given),
 * runs it once and copies the cuts out as calloc'd arrays the caller frees.
 * No exception leaves these functions; nothing survives between calls.
 *
 * Row system: row i holds rowLengths[i] elements from rowStarts[i] of
 * colIndices/rowElements and reads sum <= rowRhs[i] for sense 'L' ('G',
 * 'E', 'N' as COIN-OR uses them). colTypes: -1 continuous, 0 integer,
 * 1 binary. Cut k of the output reads sum cutElements * x <= cutRhs[k].
 *
 * Clp holds the rows behind the solver interface, and it cannot take
 * every finite value (Clp_valueWithinLimits, Clp_boundsWithinLimits in
 * lpsolver/clpBridge.h): a row beyond its limits takes no part in the
 * call, a column bound or a point value beyond them makes the call find
 * nothing (0), and a cut with an element beyond them is dropped.
 *
 * The names live in a namespace of ours so that they can never meet a
 * symbol of the COIN-OR libraries.
 */
#ifndef MINLP_CGL_H
#define MINLP_CGL_H

#include <stdint.h>

namespace zlvcgl {

/* MIR cuts (maximum aggregation 1, multiply, criterion 1). Returns 1 when
 * the generator produced a cut, even if the filter then dropped all of
 * them; 0 when it produced none or failed (outputs then untouched apart
 * from numCuts). Cuts with |rhs| >= rhsLimit or no element are dropped. */
int Cgl_MixedIntegerRounding(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t *rowStarts,
                             const int32_t *rowLengths, const int32_t *colIndices, double rhsLimit,
                             const double *rowElements, const double *colLower, const double *colUpper,
                             const double *rowRhs, const char *rowSense, const double *x, const int32_t *colTypes,
                             int16_t flag, int32_t *numCuts, int32_t *numCutElements, int32_t **cutStarts,
                             int32_t **cutLengths, int32_t **cutIndices, double **cutElements, double **cutRhs,
                             char **cutSense);

/* Clique cuts among the binaries with fracTol < x < 1 - fracTol; a clique
 * is reported when its x-sum exceeds 1 + cliqueTol (a negative tolerance
 * reports cliques the point does not violate). Results as above. */
int Cgl_Clique(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t *rowStarts,
               const int32_t *rowLengths, const int32_t *colIndices, double fracTol, double rhsLimit,
               double cliqueTol, const double *rowElements, const double *colLower, const double *colUpper,
               const double *rowRhs, const char *rowSense, const double *x, const int32_t *colTypes, int16_t flag,
               int32_t *numCuts, int32_t *numCutElements, int32_t **cutStarts, int32_t **cutLengths,
               int32_t **cutIndices, double **cutElements, double **cutRhs, char **cutSense);

} // namespace zlvcgl

#endif /* MINLP_CGL_H */
