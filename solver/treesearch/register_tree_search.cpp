/* register_tree_search.cpp -- hands the mixed-integer driver below the
 * parallel tree search (mip_method 1) when the library is loaded. */
#include "minlp/minlpDriver.h"
#include "treesearch/solve_nlpbb.h"

namespace {

[[maybe_unused]] const bool tree_search_registered = (MINLPregisterTreeSearch(solve_nlpbb), true);

} // namespace
