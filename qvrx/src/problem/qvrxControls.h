/*
 * qvrxControls.h -- the one table of controls and attributes (ids, names,
 * types, defaults), its look-ups, and a problem's control values
 * (problem/qvrxControls.cpp). The nonlinear component's own tables are
 * its own (nonlinear/nlProblem.h).
 */
#ifndef QVRX_CONTROLS_H
#define QVRX_CONTROLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "problem/qvrxProblem.h"

namespace qvrx {

/* A row of the control and attribute table. */
struct CaEntry {
    int id;
    const char *name;
    int flags;        /* QVRX_CAFLAG_... */
    int64_t intDefault;
    double dblDefault;
    const char *strDefault;
};

const CaEntry *findControl(int id);
const CaEntry *findAttribute(int id);
const CaEntry *findByName(const char *name, bool control);
void setControlDefaults(std::vector<ControlValue> &values);
int controlIndex(int id);
int64_t intControl(const qvrx_problem &p, int id);
double dblControl(const qvrx_problem &p, int id);
const std::string &strControl(const qvrx_problem &p, int id);

} // namespace qvrx

#endif /* QVRX_CONTROLS_H */
