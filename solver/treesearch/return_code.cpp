/* return_code.cpp -- classification of sub-solve return codes. */
#include "treesearch/return_code.h"

#include <stdexcept>
#include <string>

namespace zelvio {
namespace {

struct CodeClass {
    bool feasible;
    bool conclusive;
};

/* -519 is no code of a solve; every other gap in the ranges below is a code
 * we have never seen come back from ZV_solve. */
CodeClass classify(int rc)
{
    if (rc == 0 || (rc <= -100 && rc >= -103)) return {true, true};
    if (rc <= -200 && rc >= -205) return {false, true};
    if (rc == -300 || rc == -301) return {false, true};
    if (rc <= -400 && rc >= -402) return {true, false};
    if (rc <= -410 && rc >= -412) return {false, false};
    if ((rc <= -500 && rc >= -518) || (rc <= -520 && rc >= -532) || rc == -600) return {false, false};
    throw std::logic_error("Unhandled return code after relaxation: '" + std::to_string(rc) + "'.");
}

} // namespace

bool is_feasible_return_code(int return_code) { return classify(return_code).feasible; }

bool is_conclusive_return_code(int return_code) { return classify(return_code).conclusive; }

} // namespace zelvio
