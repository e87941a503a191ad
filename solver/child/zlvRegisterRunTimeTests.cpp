/*
 * zlvRegisterRunTimeTests.cpp -- hands the evaluation dispatch below the
 * time tests of the three parallel runs when the library is loaded, so that
 * the child gate of a modelling-API child stops at the run's time limit.
 */
#include "child/zlvChild.h"
#include "eval/zlvEvalDispatch.h"

namespace {

const ZLV_run_time_tests kRunTimeTests = {tunerCheckTimeLimit, maCheckTimeLimit, msCheckTimeLimit};

[[maybe_unused]] const bool kRunTimeTestsRegistered = (registerRunTimeTests(&kRunTimeTests), true);

} // namespace
