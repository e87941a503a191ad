/* minlpLinStore.cpp -- the linear-constraint store: rows, descriptors, dump. */
#include "minlp/minlpLinStore.h"

#include <cfloat>

#include "context/zlvMemory.h"
#include "linalg/zlvStructure.h"

namespace {

// Serves both as the initial descriptor capacity and as the amount added at each growth.
constexpr int32_t kDescriptorStep = 100;

/* Grows the four row and element arrays to hold rows and elements entries;
 * the allocators keep what is there. */
void reserve(MINLP_linear_store *s, int64_t rows, int64_t elements)
{
    // The arguments are total sizes, not increments. A zero leaves that group of arrays alone,
    // which lets LINCONSsetRows grow rows and elements separately.
    ZLV_context *ctx = s->context;
    if (rows > 0) {
        allocDoubleArray(ctx, &s->rowLower, static_cast<uint64_t>(rows));
        allocDoubleArray(ctx, &s->rowUpper, static_cast<uint64_t>(rows));
    }
    if (elements > 0) {
        allocIntArray(ctx, &s->elemRow, static_cast<uint64_t>(elements));
        allocIntArray(ctx, &s->elemCol, static_cast<uint64_t>(elements));
        allocDoubleArray(ctx, &s->elemValue, static_cast<uint64_t>(elements));
    }
}

void growDescriptors(MINLP_linear_store *s)
{
    // The head is remembered by index because its address may not survive the reallocation.
    // Descriptor pointers obtained earlier from the getters go stale in the same way, so callers
    // should hold on to the number instead.
    const int32_t headIndex = s->head != nullptr ? s->head->ownIndex : -1;
    const int32_t newCapacity = s->descCapacity + s->descStep;
    allocRecord(s->context, &s->descriptors, static_cast<uint64_t>(newCapacity));
    s->descCapacity = newCapacity;
    /* The block may have moved. */
    s->head = headIndex >= 0 ? &s->descriptors[headIndex] : nullptr;
}

} // namespace

// Only the fields set here get explicit values. The row and element counts, the array pointers and
// the list head are later read as zero or null, so the code relies on allocRecord delivering a
// cleared record.
MINLP_linear_store *LINCONScreate(int32_t n, int32_t m, ZLV_context *ctx)
{
    MINLP_linear_store *s = nullptr;
    allocRecord(ctx, &s);
    s->context = ctx;
    s->numVars = n;
    s->numCons = m;
    s->descCapacity = kDescriptorStep;
    s->descStep = kDescriptorStep;
    // Without this handler the store record would be lost when the descriptor allocation throws,
    // since the caller never receives the pointer.
    try {
        allocRecord(ctx, &s->descriptors, static_cast<uint64_t>(kDescriptorStep));
    } catch (...) {
        freeRecord(&s);
        throw;
    }
    return s;
}

// Accepts null. Only the local copy of the pointer is passed on to be freed, so the caller must
// drop its own; the context is not released.
void LINCONSfree(MINLP_linear_store *store)
{
    if (store == nullptr) return;
    freeDoubleArray(&store->rowLower);
    freeDoubleArray(&store->rowUpper);
    freeIntArray(&store->elemRow);
    freeIntArray(&store->elemCol);
    freeDoubleArray(&store->elemValue);
    freeRecord(&store->descriptors);
    freeRecord(&store);
}

// Appends a batch whose row indices count from 0 within the batch. With 5 rows stored, batch rows
// 0 and 2 become store rows 5 and 7. Column indices are stored as given.
void LINCONSaddRows(int32_t numNewRows, const double *lowers, const double *uppers, int64_t numNewElements,
                    const int32_t *rowIdx, const int32_t *colIdx, const double *values, MINLP_linear_store *s)
{
    const int32_t rows0 = s->numRows;
    const int64_t elems0 = s->numNonzeros;
    reserve(s, static_cast<int64_t>(rows0) + numNewRows, elems0 + numNewElements);
    for (int32_t i = 0; i < numNewRows; ++i) {
        s->rowLower[rows0 + i] = lowers[i];
        s->rowUpper[rows0 + i] = uppers[i];
    }
    for (int64_t k = 0; k < numNewElements; ++k) {
        s->elemRow[elems0 + k] = rows0 + rowIdx[k];
        s->elemCol[elems0 + k] = colIdx[k];
        s->elemValue[elems0 + k] = values[k];
    }
    // The counts change only after the arrays have grown and been filled, so a failed allocation
    // leaves them describing the old contents.
    s->numRows = rows0 + numNewRows;
    s->numNonzeros = elems0 + numNewElements;
}

// Replaces the whole contents instead of appending. rowOffset is the number of the first row in
// the caller's indexing: with offset 1, row 1 is stored as 0. The descriptor list is not touched.
void LINCONSsetRows(int32_t numRows, int32_t rowOffset, const double *lowers, const double *uppers,
                    int64_t numElements, const int32_t *rowIdx, const int32_t *colIdx, const double *values,
                    MINLP_linear_store *s)
{
    /* Never shrunk: a later, larger set reuses the blocks. */
    if (numRows > s->numRows || s->rowLower == nullptr) {
        if (numRows > 0) reserve(s, numRows, 0);
    }
    if (numElements > s->numNonzeros || s->elemRow == nullptr) {
        if (numElements > 0) reserve(s, 0, numElements);
    }
    s->numRows = numRows;
    s->numNonzeros = numElements;
    for (int32_t i = 0; i < numRows; ++i) {
        s->rowLower[i] = lowers[i];
        s->rowUpper[i] = uppers[i];
    }
    for (int64_t k = 0; k < numElements; ++k) {
        s->elemRow[k] = rowIdx[k] - rowOffset;
        s->elemCol[k] = colIdx[k];
        s->elemValue[k] = values[k];
    }
}

// Call this before LINCONSaddRows for the same row: the descriptor records the current row and
// element counts as the place where that row will begin.
int32_t LINCONSnewDescriptor(MINLP_linear_store *s, int32_t type, int32_t length)
{
    // Growth happens while one slot is still spare: with capacity 100 it is triggered once 99
    // descriptors exist.
    if (s->numRemoved + s->numListed >= s->descCapacity - 1) growDescriptors(s);
    // Removed descriptors keep their slots, so the next number is the sum of both counts. Whoever
    // takes a row out must move it from one count to the other, or a slot in use would be handed
    // out again.
    const int32_t number = s->numRemoved + s->numListed;
    MINLP_row_descriptor *d = &s->descriptors[number];
    d->rowIndex = s->numRows;
    d->elemRowStart = s->numNonzeros;
    // All three starts are equal because row, column and value arrays run in parallel.
    d->colStart = s->numNonzeros;
    d->valueStart = s->numNonzeros;
    d->length = length;
    d->type = type;
    d->removed = 0;
    d->hashKey = -1;
    // Links are indices, not pointers, so the list survives a move of the block.
    d->next = s->head != nullptr ? s->head->ownIndex : -1;
    d->ownIndex = number;
    s->head = d;
    s->numListed++;
    return number;
}

// The hash is taken from the arguments, not from the stored elements, so the caller must pass the
// entries of the row that the descriptor stands for.
void LINCONSsetRowHash(MINLP_linear_store *s, int32_t descriptor, int32_t length, const int32_t *colIdx,
                       const double *values)
{
    s->descriptors[descriptor].hashKey = hashCut(s->context, length, colIdx, values);
}

// Writes bounds and sparsity pattern only; LINCONScopyJacobianValues supplies the numbers. Both
// walk the elements in store order, so they must be given the same element offset for values and
// positions to match. With rowOffset 4, store row 2 becomes row 6.
void LINCONSappendToSubproblem(const MINLP_linear_store *s, int32_t rowOffset, int64_t elemOffset,
                               int32_t *conType, double *cLo, double *cUp, int32_t *jacRow, int32_t *jacCol)
{
    for (int32_t i = 0; i < s->numRows; ++i) {
        cLo[rowOffset + i] = s->rowLower[i];
        cUp[rowOffset + i] = s->rowUpper[i];
        conType[rowOffset + i] = 1;
    }
    for (int64_t k = 0; k < s->numNonzeros; ++k) {
        jacRow[elemOffset + k] = rowOffset + s->elemRow[k];
        jacCol[elemOffset + k] = s->elemCol[k];
    }
}

void LINCONScopyJacobianValues(const MINLP_linear_store *s, int64_t offset, double *jacValues)
{
    for (int64_t k = 0; k < s->numNonzeros; ++k) jacValues[offset + k] = s->elemValue[k];
}

// Activities are accumulated element by element, so elements need no particular order, repeated
// positions add up, and a row without elements gives 0.
void LINCONSevaluate(const MINLP_linear_store *s, const double *x, double *activity)
{
    for (int32_t i = 0; i < s->numRows; ++i) activity[i] = 0.0;
    for (int64_t k = 0; k < s->numNonzeros; ++k) activity[s->elemRow[k]] += s->elemValue[k] * x[s->elemCol[k]];
}

void LINCONSdump(FILE *file, const MINLP_linear_store *s, const char *label)
{
    if (file == nullptr) return;
    // Bounds at or beyond this magnitude are treated as infinite and left out of the printed row.
    const double big = s->context->bndrange;
    fprintf(file, "--- BEGIN DUMP of MINLP linear constraints -----------\n");
    if (label != nullptr && label[0] != '\0') fprintf(file, "%s\n", label);
    fprintf(file, "  Number of variables   = %d\n", s->numVars);
    fprintf(file, "  Number of constraints = %d\n", s->numRows);
    for (int32_t i = 0; i < s->numRows; ++i) {
        const double lo = s->rowLower[i], up = s->rowUpper[i];
        const long long row = i;
        // A row with both bounds infinite matches neither test and is printed in the last form,
        // with its upper bound.
        if (lo > -big && up < big)
            fprintf(file, "  %24.16e <= c[%lld] <= %24.16e\n", lo, row, up);
        else if (lo > -big)
            fprintf(file, "  %24.16e <= c[%lld]\n", lo, row);
        else
            fprintf(file, "                              c[%lld] <= %24.16e\n", row, up);
    }
    fprintf(file, "  Number of nonzeroes = %lld\n", static_cast<long long>(s->numNonzeros));
    for (int64_t k = 0; k < s->numNonzeros; ++k)
        fprintf(file, "  jac[%4d,%4d] = %24.16e\n", s->elemRow[k], s->elemCol[k], s->elemValue[k]);
    fprintf(file, "---   END DUMP of MINLP linear constraints -----------\n");
    // Flushed so that the dump is handed on in full even if the process ends abnormally
    // afterwards.
    fflush(file);
}
