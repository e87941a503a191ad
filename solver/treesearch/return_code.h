/* return_code.h -- the two classes of a sub-solve's return code.
 *
 * Node processing and the heuristics read a child solve only through these:
 * whether it ended at a feasible point, and whether its outcome settles the
 * node (solved, infeasible, unbounded) rather than stopping at a limit or an
 * error. A code in neither table is a code this search does not know how to
 * treat; both functions then throw std::logic_error, since carrying on would
 * treat an unknown state as one of the known ones. */
#ifndef TREESEARCH_RETURN_CODE_H
#define TREESEARCH_RETURN_CODE_H

namespace zelvio {

bool is_feasible_return_code(int return_code);
bool is_conclusive_return_code(int return_code);

} // namespace zelvio

#endif /* TREESEARCH_RETURN_CODE_H */
