/*
 * zvTableSupport.h -- table-driven checks of the entry rules of ZV_ array
 * functions.
 *
 * Describe the function once (ZvArrayFunction: how to build the model it
 * needs, how to call it, how to read back what it stored) and list the
 * cases as rows (ZvCaseRow: scenario -> return code, first message line,
 * dead flag, entries before the bad one applied or not):
 *
 *   ZvArrayFunction<double> lobnds{
 *       "ZV_set_var_lobnds",
 *       [](ZLV_context *ctx) { int idx[3]; ZV_add_vars(ctx, 3, idx); },
 *       [](ZLV_context *ctx, int n, const int *i, const double *v) { return ZV_set_var_lobnds(ctx, n, i, v); },
 *       [](ZLV_context *ctx, int j) { return ctx->app_xLoBnds[j]; },
 *       {1.0, 2.0, 3.0}, NAN, -1.7976931348623157e308};
 *   const ZvCaseRow rows[] = {
 *       {ZV_CASE_NULL_INSTANCE, -516, "Fatal: ZV_set_var_lobnds() passed NULL for zelvio context pointer.", false},
 *       {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index -1 outside of range.", true, true},
 *       ...};
 *   for (const ZvCaseRow &row : rows) runZvCase(lobnds, row);
 *
 * Messages are compared by their first line (without the newline). For the
 * NULL instance the line is looked for on the standard error stream.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "testSupport.h"

/* A modelling-API instance whose messages are collected in `out`. */
struct ZvTestInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;

    ZvTestInstance()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        if (ctx != nullptr) {
            ctx->putsCallback = &CapturedOutput::callback;
            ctx->putsUserData = &out;
        }
    }
    ~ZvTestInstance()
    {
        if (ctx != nullptr) {
            EXPECT_EQ(ZV_free(&ctx), 0);
        }
    }
    ZvTestInstance(const ZvTestInstance &) = delete;
    ZvTestInstance &operator=(const ZvTestInstance &) = delete;

    /* First line of everything printed so far, without its newline. */
    std::string firstLine() const { return out.text.substr(0, out.text.find('\n')); }
};

enum ZvCase {
    ZV_CASE_NULL_INSTANCE,  /* the instance pointer is NULL */
    ZV_CASE_DEAD,           /* a refusal made the instance dead before the call */
    ZV_CASE_BEFORE_ADD,     /* build() was not run: ZV_add_vars/ZV_add_cons missing */
    ZV_CASE_NEGATIVE_COUNT, /* n = -1 */
    ZV_CASE_NULL_INDEX,     /* index array NULL */
    ZV_CASE_NULL_VALUES,    /* value array NULL */
    ZV_CASE_BAD_INDEX_AT_K, /* indices[k] = row.badIndex */
    ZV_CASE_NONFINITE_AT_K, /* values[k] = nonFinite */
    ZV_CASE_ACCEPTED        /* all arguments good */
};

template <class T>
struct ZvArrayFunction {
    const char *name;
    std::function<void(ZLV_context *)> build;  /* the model the function needs */
    std::function<int(ZLV_context *, int, const int *, const T *)> call;
    std::function<T(ZLV_context *, int)> read; /* what is stored for an index */
    std::vector<T> values;                     /* good values for indices 0, 1, 2, ... (at least 3) */
    T nonFinite{};                             /* a value the function refuses as undefined */
    T untouched{};                             /* what read() gives for an index never set */
};

struct ZvCaseRow {
    ZvCase scenario;
    int code;
    std::string firstLine;       /* "" when nothing may be printed */
    bool dead;                   /* the instance is dead afterwards */
    bool earlierApplied = false; /* *_AT_K rows: entries before position k are stored */
    int k = 2;                   /* position of the bad entry */
    int badIndex = -1;           /* index used by ZV_CASE_BAD_INDEX_AT_K */
};

inline const char *zvCaseName(ZvCase c)
{
    switch (c) {
    case ZV_CASE_NULL_INSTANCE: return "NULL instance";
    case ZV_CASE_DEAD: return "dead instance";
    case ZV_CASE_BEFORE_ADD: return "call before the add function";
    case ZV_CASE_NEGATIVE_COUNT: return "negative count";
    case ZV_CASE_NULL_INDEX: return "NULL index array";
    case ZV_CASE_NULL_VALUES: return "NULL value array";
    case ZV_CASE_BAD_INDEX_AT_K: return "bad index at position k";
    case ZV_CASE_NONFINITE_AT_K: return "non-finite value at position k";
    case ZV_CASE_ACCEPTED: return "accepted";
    }
    return "?";
}

template <class T>
void runZvCase(const ZvArrayFunction<T> &fn, const ZvCaseRow &row)
{
    SCOPED_TRACE(std::string(fn.name) + ": " + zvCaseName(row.scenario));
    const int count = static_cast<int>(fn.values.size());
    std::vector<int> indices(fn.values.size());
    for (int j = 0; j < count; ++j) indices[j] = j;
    std::vector<T> values = fn.values;

    if (row.scenario == ZV_CASE_NULL_INSTANCE) {
        testing::internal::CaptureStderr();
        int rc = fn.call(nullptr, count, indices.data(), values.data());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, row.code);
        EXPECT_EQ(err.substr(0, err.find('\n')), row.firstLine);
        return;
    }

    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_NE(ctx, nullptr);
    if (row.scenario != ZV_CASE_BEFORE_ADD) fn.build(ctx);
    inst.out.text.clear();
    const int returnCodeBefore = ctx->returnCode;

    int n = count;
    const int *idx = indices.data();
    const T *vals = values.data();
    switch (row.scenario) {
    case ZV_CASE_DEAD: ctx->dead = 1; break;
    case ZV_CASE_NEGATIVE_COUNT: n = -1; break;
    case ZV_CASE_NULL_INDEX: idx = nullptr; break;
    case ZV_CASE_NULL_VALUES: vals = nullptr; break;
    case ZV_CASE_BAD_INDEX_AT_K: indices[row.k] = row.badIndex; break;
    case ZV_CASE_NONFINITE_AT_K: values[row.k] = fn.nonFinite; break;
    default: break;
    }

    int rc = fn.call(ctx, n, idx, vals);
    EXPECT_EQ(rc, row.code);
    EXPECT_EQ(inst.firstLine(), row.firstLine);
    EXPECT_EQ(ctx->dead, row.dead ? 1 : 0);
    if (row.scenario == ZV_CASE_DEAD) {
        EXPECT_EQ(ctx->returnCode, returnCodeBefore) << "a dead instance records nothing";
    } else if (row.code < 0) {
        EXPECT_EQ(ctx->returnCode, row.code);
    }

    if (row.scenario == ZV_CASE_BAD_INDEX_AT_K || row.scenario == ZV_CASE_NONFINITE_AT_K) {
        for (int j = 0; j < row.k; ++j) {
            EXPECT_EQ(fn.read(ctx, j), row.earlierApplied ? fn.values[j] : fn.untouched) << "entry " << j;
        }
        for (int j = row.k; j < count; ++j) {
            if (j != row.k || row.scenario == ZV_CASE_NONFINITE_AT_K) {
                EXPECT_EQ(fn.read(ctx, j), fn.untouched) << "entry " << j << " stored after the refusal";
            }
        }
    }
    if (row.scenario == ZV_CASE_ACCEPTED) {
        for (int j = 0; j < count; ++j) {
            EXPECT_EQ(fn.read(ctx, j), fn.values[j]) << "entry " << j;
        }
    }

    /* A dead instance refuses even a correct call, silently and without change. */
    if (row.dead && row.scenario != ZV_CASE_BEFORE_ADD) {
        inst.out.text.clear();
        std::vector<int> goodIdx(fn.values.size());
        for (int j = 0; j < count; ++j) goodIdx[j] = j;
        std::vector<T> before;
        for (int j = 0; j < count; ++j) before.push_back(fn.read(ctx, j));
        EXPECT_EQ(fn.call(ctx, count, goodIdx.data(), fn.values.data()), ZLV_RC_BAD_CALL);
        EXPECT_EQ(inst.out.text, "");
        for (int j = 0; j < count; ++j) {
            EXPECT_EQ(fn.read(ctx, j), before[j]) << "entry " << j;
        }
    }
}

template <class T>
void runZvCases(const ZvArrayFunction<T> &fn, const std::vector<ZvCaseRow> &rows)
{
    for (const ZvCaseRow &row : rows) runZvCase(fn, row);
}
