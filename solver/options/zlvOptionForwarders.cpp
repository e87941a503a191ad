/* zlvOptionForwarders.cpp -- the modelling API's names of the option functions. */
#include "options/zlvOptions.h"

extern "C" {

// Offers the option functions under a second set of C names, where each entry passes its arguments
// unchanged to its ZLV_ counterpart and returns that function's code, adding no check, lock or
// state of its own.
int ZV_get_param_name(ZLV_context *ctx, int id, char *buffer, unsigned int size)
{
    return ZLV_get_param_name(ctx, id, buffer, size);
}
int ZV_get_param_doc(ZLV_context *ctx, int id, char *buffer, unsigned int size)
{
    return ZLV_get_param_doc(ctx, id, buffer, size);
}
int ZV_get_param_type(ZLV_context *ctx, int id, int *type) { return ZLV_get_param_type(ctx, id, type); }
int ZV_get_num_param_values(ZLV_context *ctx, int id, int *numValues)
{
    return ZLV_get_num_param_values(ctx, id, numValues);
}
// Slot 0 is accepted even for an option whose value count is 0; otherwise slots run from 0 to the
// count minus 1.
int ZV_get_param_value_doc(ZLV_context *ctx, int id, int slot, char *buffer, unsigned int size)
{
    return ZLV_get_param_value_doc(ctx, id, slot, buffer, size);
}
// A removed name such as "nout" prints a warning and returns ZLV_RC_BAD_PARAMINPUT, leaving *id
// untouched.
int ZV_get_param_id(ZLV_context *ctx, const char *name, int *id) { return ZLV_get_param_id(ctx, name, id); }
int ZV_set_int_param(ZLV_context *ctx, int id, int value) { return ZLV_set_int_param(ctx, id, value); }
int ZV_set_double_param(ZLV_context *ctx, int id, double value) { return ZLV_set_double_param(ctx, id, value); }
int ZV_set_char_param(ZLV_context *ctx, int id, const char *text) { return ZLV_set_char_param(ctx, id, text); }
int ZV_get_int_param(ZLV_context *ctx, int id, int *value) { return ZLV_get_int_param(ctx, id, value); }
int ZV_get_double_param(ZLV_context *ctx, int id, double *value) { return ZLV_get_double_param(ctx, id, value); }

} // extern "C"
