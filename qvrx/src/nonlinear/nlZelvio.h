/*
 * nlZelvio.h -- libzelvio1310 as the nonlinear component's second local
 * solver. The library is not linked: it is loaded at run time from the
 * directory this library was loaded from (the two ship together), and its
 * functions are reached through the table below, typed by its own public
 * header. A process loads it at most once and keeps it.
 */
#ifndef QVRX_NL_ZELVIO_H
#define QVRX_NL_ZELVIO_H

#include <string>

#include "zelvio.h"

#define QVRX_STRINGIFY_(x) #x
#define QVRX_STRINGIFY(x) QVRX_STRINGIFY_(x)

namespace qvrx {

#define QVRX_ZELVIO_FUNCTIONS(X)                                                                                   \
    X(ZV_get_release)                                                                                             \
    X(ZV_new)                                                                                                      \
    X(ZV_free)                                                                                                     \
    X(ZV_set_puts_callback)                                                                                        \
    X(ZV_set_int_param_by_name)                                                                                    \
    X(ZV_set_double_param_by_name)                                                                                 \
    X(ZV_add_vars)                                                                                                 \
    X(ZV_set_var_lobnds_all)                                                                                       \
    X(ZV_set_var_upbnds_all)                                                                                       \
    X(ZV_set_var_primal_init_values_all)                                                                           \
    X(ZV_add_cons)                                                                                                 \
    X(ZV_set_con_lobnds_all)                                                                                       \
    X(ZV_set_con_upbnds_all)                                                                                       \
    X(ZV_set_con_name)                                                                                             \
    X(ZV_set_obj_goal)                                                                                             \
    X(ZV_add_obj_constant)                                                                                         \
    X(ZV_add_obj_linear_struct)                                                                                    \
    X(ZV_add_obj_quadratic_struct)                                                                                 \
    X(ZV_add_con_linear_struct)                                                                                    \
    X(ZV_add_con_quadratic_struct)                                                                                 \
    X(ZV_add_eval_callback)                                                                                        \
    X(ZV_set_cb_grad)                                                                                              \
    X(ZV_set_cb_hess)                                                                                              \
    X(ZV_set_cb_user_params)                                                                                       \
    X(ZV_set_newpt_callback)                                                                                       \
    X(ZV_solve)                                                                                                    \
    X(ZV_get_solution)                                                                                             \
    X(ZV_get_number_iters)                                                                                         \
    X(ZV_get_number_FC_evals)                                                                                      \
    X(ZV_get_number_GA_evals)                                                                                      \
    X(ZV_get_number_H_evals)

struct ZelvioApi {
#define QVRX_ZELVIO_POINTER(name) decltype(&::name) name = nullptr;
    QVRX_ZELVIO_FUNCTIONS(QVRX_ZELVIO_POINTER)
#undef QVRX_ZELVIO_POINTER
    std::string path;    /* the file it was loaded from */
    std::string release; /* ZLV_get_release */
};

/* The loaded library, or NULL with the reason in why (the first attempt's
 * reason: a process tries once). */
const ZelvioApi *zelvio(std::string &why);

} // namespace qvrx

#endif /* QVRX_NL_ZELVIO_H */
