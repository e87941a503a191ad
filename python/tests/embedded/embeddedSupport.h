/*
 * embeddedSupport.h -- what the tests of the module's C functions share: the
 * interpreter they run in, with quarvolib built in, and ways to read the
 * exception a call left.
 */
#ifndef QUARVO_EMBEDDED_SUPPORT_H
#define QUARVO_EMBEDDED_SUPPORT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

/* The imported module. */
PyObject *quarvolibModule();

/* The text of the pending exception when it is of the given type, which is
 * cleared; "<no exception>" or "<type: text>" otherwise. */
std::string takeError(PyObject *type);

/* Runs the body in a fresh process of this program (a new interpreter with
 * the module imported and nothing of it used yet) and expects 0 from it.
 * For tests of what happens once per process. */
#define EXPECT_ISOLATED(body) EXPECT_EXIT(quarvoRunAndExit(body), ::testing::ExitedWithCode(0), "")
[[noreturn]] void quarvoRunAndExit(const std::function<int()> &body);

/* Stops the optimizer environment however often it was started. */
void stopEnvironment();

#endif
