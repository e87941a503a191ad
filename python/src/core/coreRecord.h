/*
 * coreRecord.h -- qvr_py_env, the one record the module keeps for the whole
 * process, and its mutexes.
 *
 * The module runs under the interpreter lock, except where the optimizer
 * calls back on its own threads and where problem operations release the
 * lock around optimizer calls; the mutexes guard the fields such threads or
 * lock-free stretches may reach. Where several are held together they are
 * taken in the order QVR_MUTEX_CONTROLS, QVR_MUTEX_CTRLVALUES, QVR_MUTEX_ENV.
 */
#ifndef QUARVO_CORE_RECORD_H
#define QUARVO_CORE_RECORD_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <stdint.h>

struct boundmap;
struct namemap;
struct problem_s;
struct ctrl_s;

enum qvr_py_mutex {
    QVR_MUTEX_VARID = 0,      /* the next variable id */
    QVR_MUTEX_CONID = 1,      /* the next constraint id */
    QVR_MUTEX_SOSID = 2,      /* the next SOS id */
    QVR_MUTEX_CONTROLS = 3,   /* the controls table (held for a whole table fill) */
    QVR_MUTEX_CTRLVALUES = 4, /* the module control values */
    QVR_MUTEX_MSGHANDLERS = 5, /* additions to the message handler list */
    QVR_MUTEX_ENV = 6,        /* the nonlinear state and the environment start count */
    QVR_MUTEX_OUTPUT = 7,     /* the output-enabled flag */
    QVR_MUTEX_COUNT = 8
};

/* Nonlinear state values. */
enum { QVR_NL_UNKNOWN = -1, QVR_NL_ABSENT = 0, QVR_NL_AVAILABLE = 1 };

struct qvr_py_env_s {
    PyObject *module;                 /* set last by a successful initialisation */
    uint64_t next_varid;
    uint64_t next_conid;
    uint64_t next_sosid;
    struct ctrl_s *ctrl_module;       /* the module control object (no owner) */
    PyObject *ctrl_table;             /* lower-case control name -> (id, type, source) */
    PyObject *attr_table;             /* lower-case attribute name -> (id, type, source) */
    PyObject *ctrl_values;            /* lower-case control name -> value for new problems */
    PyObject *msghandlers;            /* list of [callable, data] */
    int32_t nl_state;                 /* QVR_NL_... */
    int32_t env_count;                /* environment starts not yet matched by a stop */
    int32_t output_enabled;
    struct boundmap *con_lb, *con_ub, *var_lb, *var_ub, *var_threshold;
    struct namemap *con_names, *var_names;
    PyObject *npvar_descr, *npexpr_descr, *npconstraint_descr;
    pthread_mutex_t mutex[QVR_MUTEX_COUNT];
    struct problem_s *problems;       /* head of the list of live problems */
};

extern struct qvr_py_env_s qvr_py_env;

int init_mutexes(void);
void destroy_mutexes(void);

/* Holds one mutex of the record for a scope. */
class QvrLock {
public:
    explicit QvrLock(qvr_py_mutex m) : m_(&qvr_py_env.mutex[m]) { pthread_mutex_lock(m_); }
    ~QvrLock() { pthread_mutex_unlock(m_); }
    QvrLock(const QvrLock &) = delete;
    QvrLock &operator=(const QvrLock &) = delete;

private:
    pthread_mutex_t *m_;
};

/* Fields of the record that are read and written each under their mutex. */
int32_t qvr_env_count(void);
int32_t qvr_nl_state(void);
void qvr_set_nl_state(int32_t state);

#endif
