/*
 * initConstants.cpp -- the module's named constants, added from one table.
 * Every row but infinity is an integer.
 */
#include <math.h>

#include "../core/coreRecord.h"

namespace {

// Publishes the module's named constants and starts the counters for variable, constraint and SOS
// ids. init_structures sets the counters, then goes through the constant table once; the kind of a
// row decides whether its value becomes a Python int or a float. The table is fixed at compile
// time and its length is asserted, so a new constant needs a new row and a new count but no new
// code. The first failure ends the pass.
enum ConstantKind { KIND_INT, KIND_DOUBLE };

// One row of the table. A double can hold both kinds because the integer rows are small whole
// numbers, which it represents exactly; kind keeps the difference that the value alone would lose,
// since 1 and 1.0 are the same double.
struct Constant {
    const char *name;
    ConstantKind kind;
    double value;
};

// Names must stay unique, because a repeated name would replace the earlier attribute in the
// module. Values need not be: nlp_solution and nlp_locally_optimal are both 1, and so are
// op_uminus and op_comma, so a number cannot be turned back into a name without knowing its group,
// and sometimes not even then.
const Constant kConstants[] = {
    /* variable types */
    {"continuous", KIND_INT, 0}, {"binary", KIND_INT, 1}, {"integer", KIND_INT, 2},
    {"semicontinuous", KIND_INT, 3}, {"semiinteger", KIND_INT, 4}, {"partiallyinteger", KIND_INT, 5},
    /* objective sense */
    {"minimize", KIND_INT, 1}, {"maximize", KIND_INT, -1},
    /* row types */
    {"leq", KIND_INT, 1}, {"geq", KIND_INT, 2}, {"eq", KIND_INT, 3}, {"rng", KIND_INT, 4},
    {"infinity", KIND_DOUBLE, 1.0e20},
    /* solution information */
    {"solinfo_absprimalinfeas", KIND_INT, 0}, {"solinfo_relprimalinfeas", KIND_INT, 1},
    {"solinfo_absdualinfeas", KIND_INT, 2}, {"solinfo_reldualinfeas", KIND_INT, 3},
    {"solinfo_maxmipfractional", KIND_INT, 4},
    /* basis status */
    {"basis_nonbasic_lower", KIND_INT, 0}, {"basis_basic", KIND_INT, 1}, {"basis_nonbasic_upper", KIND_INT, 2},
    {"basis_superbasic", KIND_INT, 3},
    /* LP status */
    {"lp_unstarted", KIND_INT, 0}, {"lp_optimal", KIND_INT, 1}, {"lp_infeas", KIND_INT, 2},
    {"lp_cutoff", KIND_INT, 3}, {"lp_unfinished", KIND_INT, 4}, {"lp_unbounded", KIND_INT, 5},
    {"lp_cutoff_in_dual", KIND_INT, 6}, {"lp_unsolved", KIND_INT, 7}, {"lp_nonconvex", KIND_INT, 8},
    /* MIP status */
    {"mip_not_loaded", KIND_INT, 0}, {"mip_lp_not_optimal", KIND_INT, 1}, {"mip_lp_optimal", KIND_INT, 2},
    {"mip_no_sol_found", KIND_INT, 3}, {"mip_solution", KIND_INT, 4}, {"mip_infeas", KIND_INT, 5},
    {"mip_optimal", KIND_INT, 6}, {"mip_unbounded", KIND_INT, 7},
    /* nonlinear status */
    {"nlp_unstarted", KIND_INT, 0}, {"nlp_solution", KIND_INT, 1}, {"nlp_locally_optimal", KIND_INT, 1},
    {"nlp_globally_optimal", KIND_INT, 2}, {"nlp_locally_infeasible", KIND_INT, 3},
    {"nlp_infeasible", KIND_INT, 4}, {"nlp_unbounded", KIND_INT, 5}, {"nlp_unfinished", KIND_INT, 6},
    /* stop reasons */
    {"stop_timelimit", KIND_INT, 1}, {"stop_ctrlc", KIND_INT, 2}, {"stop_nodelimit", KIND_INT, 3},
    {"stop_iterlimit", KIND_INT, 4}, {"stop_mipgap", KIND_INT, 5}, {"stop_sollimit", KIND_INT, 6},
    {"stop_user", KIND_INT, 9},
    /* parameter types */
    {"type_notdefined", KIND_INT, 0}, {"type_int", KIND_INT, 1}, {"type_int64", KIND_INT, 2},
    {"type_double", KIND_INT, 3}, {"type_string", KIND_INT, 4},
    /* column information */
    {"colinfo_value", KIND_INT, 1}, {"colinfo_rdj", KIND_INT, 2}, {"colinfo_deltaindex", KIND_INT, 3},
    {"colinfo_delta", KIND_INT, 4}, {"colinfo_deltadj", KIND_INT, 5}, {"colinfo_updaterow", KIND_INT, 6},
    {"colinfo_sb", KIND_INT, 7}, {"colinfo_sbdual", KIND_INT, 8},
    /* row information */
    {"rowinfo_slack", KIND_INT, 1}, {"rowinfo_dual", KIND_INT, 2}, {"rowinfo_numpenaltyerrors", KIND_INT, 3},
    {"rowinfo_maxpenaltyerror", KIND_INT, 4}, {"rowinfo_totalpenaltyerror", KIND_INT, 5},
    {"rowinfo_currentpenaltyerror", KIND_INT, 6}, {"rowinfo_currentpenaltyfactor", KIND_INT, 7},
    {"rowinfo_penaltycolumnplus", KIND_INT, 8}, {"rowinfo_penaltycolumnplusvalue", KIND_INT, 9},
    {"rowinfo_penaltycolumnplusdj", KIND_INT, 10}, {"rowinfo_penaltycolumnminus", KIND_INT, 11},
    {"rowinfo_penaltycolumnminusvalue", KIND_INT, 12}, {"rowinfo_penaltycolumnminusdj", KIND_INT, 13},
    /* multistart sets */
    {"msset_initialvalues", KIND_INT, 0}, {"msset_initialfiltered", KIND_INT, 6}, {"msset_solvers", KIND_INT, 1},
    {"msset_slp_basic", KIND_INT, 2}, {"msset_slp_extended", KIND_INT, 3}, {"msset_zelvio_basic", KIND_INT, 4},
    {"msset_zelvio_extended", KIND_INT, 5},
    /* general constraints */
    {"gencons_max", KIND_INT, 0}, {"gencons_min", KIND_INT, 1}, {"gencons_and", KIND_INT, 2},
    {"gencons_or", KIND_INT, 3}, {"gencons_abs", KIND_INT, 4},
    /* formula token types */
    {"tok_eof", KIND_INT, 0}, {"tok_con", KIND_INT, 1}, {"tok_col", KIND_INT, 10}, {"tok_fun", KIND_INT, 11},
    {"tok_ifun", KIND_INT, 12}, {"tok_lb", KIND_INT, 21}, {"tok_rb", KIND_INT, 22}, {"tok_del", KIND_INT, 24},
    {"tok_op", KIND_INT, 31},
    /* formula operators */
    {"op_uminus", KIND_INT, 1}, {"op_exponent", KIND_INT, 2}, {"op_multiply", KIND_INT, 3},
    {"op_divide", KIND_INT, 4}, {"op_plus", KIND_INT, 5}, {"op_minus", KIND_INT, 6}, {"op_comma", KIND_INT, 1},
    {"op_colon", KIND_INT, 2},
    /* formula functions */
    {"ifun_log", KIND_INT, 13}, {"ifun_log10", KIND_INT, 14}, {"ifun_ln", KIND_INT, 15}, {"ifun_exp", KIND_INT, 16},
    {"ifun_abs", KIND_INT, 17}, {"ifun_sqrt", KIND_INT, 18}, {"ifun_sin", KIND_INT, 27}, {"ifun_cos", KIND_INT, 28},
    {"ifun_tan", KIND_INT, 29}, {"ifun_arcsin", KIND_INT, 30}, {"ifun_arccos", KIND_INT, 31},
    {"ifun_arctan", KIND_INT, 32}, {"ifun_min", KIND_INT, 33}, {"ifun_max", KIND_INT, 34},
    {"ifun_pwl", KIND_INT, 35}, {"ifun_sign", KIND_INT, 46}, {"ifun_erf", KIND_INT, 49},
    {"ifun_erfc", KIND_INT, 50},
    /* solve status */
    {"solvestatus_unstarted", KIND_INT, 0}, {"solvestatus_stopped", KIND_INT, 1},
    {"solvestatus_failed", KIND_INT, 2}, {"solvestatus_completed", KIND_INT, 3},
    /* solution status */
    {"solstatus_notfound", KIND_INT, 0}, {"solstatus_optimal", KIND_INT, 1}, {"solstatus_feasible", KIND_INT, 2},
    {"solstatus_infeasible", KIND_INT, 3}, {"solstatus_unbounded", KIND_INT, 4},
};

// The size of the table divided by the size of one row gives the number of rows. Adding or
// dropping a row without changing the count stops the build, which catches an accidental loss.
static_assert(sizeof kConstants / sizeof kConstants[0] == 136, "the module has 136 named constants");

} // namespace

int init_structures(PyObject *module)
{
    // Numbering starts at 1. The counters are written without their mutexes, so this must run
    // before another thread can draw an id, and a second run would start the numbers over and
    // repeat ids already given out.
    qvr_py_env.next_varid = 1;
    qvr_py_env.next_conid = 1;
    qvr_py_env.next_sosid = 1;
    for (const Constant &c : kConstants) {
        // PyLong_FromDouble cuts off toward zero, and floor leaves whole values as they are:
        // maximize goes in as -1.0 and comes out as the int -1. Infinity, 1.0e20, is beyond the
        // 64-bit integer range and stays a float.
        PyObject *value = c.kind == KIND_INT ? PyLong_FromDouble(floor(c.value)) : PyFloat_FromDouble(c.value);
        // PyModule_AddObject takes over the reference only when it succeeds. After a failure the
        // value still belongs to this function and is released below; releasing it after a success
        // would take away the module's own reference. Py_XDECREF also covers a value that could
        // not be created.
        if (value == nullptr || PyModule_AddObject(module, c.name, value) != 0) {
            Py_XDECREF(value);
            // Constants added before the failure stay in the module, and the exception is left
            // pending for the caller.
            return -1;
        }
    }
    return 0;
}
