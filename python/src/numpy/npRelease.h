/*
 * npRelease.h -- the release of arrays of the module's data types through
 * NumPy's loop for object arrays.
 */
#ifndef QUARVO_NP_RELEASE_H
#define QUARVO_NP_RELEASE_H

/* Makes NumPy release the elements of an array of the module's types as
 * it releases an object array's. Once per process; never fails. */
void qvr_np_install_release(void);

#endif
