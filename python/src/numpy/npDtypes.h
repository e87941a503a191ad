/*
 * npDtypes.h -- the module's NumPy data types npvar, npexpr and
 * npconstraint and the element-wise ufunc loops over them.
 */
#ifndef QUARVO_NP_DTYPES_H
#define QUARVO_NP_DTYPES_H

#include "../core/coreNumpyApi.h"

/* Registers the three data types (their descriptors go to the module
 * record), the casts among npvar, npexpr and object, and the ufunc loops.
 * 0, or -1 with NumPy's error (or none when memory for a type's function
 * block is refused). */
int qvr_np_register_dtypes(void);

/* A type number of npvar or npexpr (or npconstraint, when asked): arrays
 * whose elements are object references. */
bool qvr_np_is_object_dtype(int typenum, bool constraints);

/* True for a descriptor of npvar, npexpr or npconstraint, or a copy of
 * one: its elements are exactly object references. */
bool qvr_np_is_module_descr(const PyArray_Descr *descr);

/* Files the loops of the arithmetic, logical and comparison ufuncs for
 * float64, npvar and npexpr operands; 0, or -1 with NumPy's error. */
int qvr_np_register_loops(int npvar, int npexpr, int npconstraint);

#endif
