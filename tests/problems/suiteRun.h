/* suiteRun.h -- one solve of a collection problem through the public
 * interface, as the suite tests make it: messages kept, outlev 1, the
 * algorithm named, tight tolerances, then the run's own options. */
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "api/zelvio.h"
#include "testSupport.h"

using SuiteOptions = std::vector<std::pair<std::string, std::string>>;

struct SuiteRun {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    int rc = 0;
    int iterations = -1;
    double obj = NAN;
    SuiteRun();
    ~SuiteRun();
    SuiteRun(const SuiteRun &) = delete;
    SuiteRun &operator=(const SuiteRun &) = delete;
    void option(const std::string &name, const std::string &value);
    /* tight: the relative and absolute feasibility and optimality
     * tolerances 1e-8, so that a converged run has the optimal objective
     * to well within 1e-6; the options given are set after them. */
    void solve(const char *algorithm, const SuiteOptions &options, bool tight = true);
};

/* The run ended optimal (0) at the published objective fstar, to 1e-6. */
void expectPublishedOptimum(const SuiteRun &run, double fstar);
/* The run ended optimal (0) at value, another optimum the gap list names,
 * to 1e-6. */
void expectOptimumAt(const SuiteRun &run, double value);
