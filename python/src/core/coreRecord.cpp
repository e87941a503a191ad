/*
 * coreRecord.cpp -- the process-wide record and its mutexes.
 */
#include "coreRecord.h"

// Defines the process-wide record, creates and destroys its mutexes, and reads or sets the
// nonlinear state and the environment count under QVR_MUTEX_ENV, so init_mutexes must have
// succeeded before the accessors run.
struct qvr_py_env_s qvr_py_env;

int init_mutexes(void)
{
    for (int k = 0; k < QVR_MUTEX_COUNT; ++k) {
        if (pthread_mutex_init(&qvr_py_env.mutex[k], nullptr) != 0) {
            while (--k >= 0) pthread_mutex_destroy(&qvr_py_env.mutex[k]);
            // If mutex 3 fails, mutexes 2, 1 and 0 are already destroyed here, so destroy_mutexes
            // must not follow a failure.
            return -1;
        }
    }
    return 0;
}

void destroy_mutexes(void)
{
    for (int k = 0; k < QVR_MUTEX_COUNT; ++k) pthread_mutex_destroy(&qvr_py_env.mutex[k]);
}

int32_t qvr_env_count(void)
{
    QvrLock hold(QVR_MUTEX_ENV);
    return qvr_py_env.env_count;
}

int32_t qvr_nl_state(void)
{
    QvrLock hold(QVR_MUTEX_ENV);
    return qvr_py_env.nl_state;
}

void qvr_set_nl_state(int32_t state)
{
    QvrLock hold(QVR_MUTEX_ENV);
    qvr_py_env.nl_state = state;
}
