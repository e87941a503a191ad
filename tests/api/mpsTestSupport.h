/*
 * mpsTestSupport.h -- what the MPS tests compare: a plain picture of a model,
 * taken from a ZV_ instance or from CoinUtils' own MPS reader.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/zelvio.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvContext.h"
#include "testSupport.h"

#if __has_include(<CoinMpsIO.hpp>)
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>
#define ZV_TEST_HAVE_COINUTILS 1
#endif

/* A modelling-API instance whose messages are collected. */
struct MpsTestInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    MpsTestInstance()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        if (ctx != nullptr) ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
    }
    ~MpsTestInstance()
    {
        if (ctx != nullptr) ZV_free(&ctx);
    }
    MpsTestInstance(const MpsTestInstance &) = delete;
    MpsTestInstance &operator=(const MpsTestInstance &) = delete;
};

/* Everything a file can say about a model. Coefficients of equal entries
 * are summed; zero coefficients are left out. Quadratic coefficients are
 * those of c * x_a * x_b with a <= b. Integer means type 1 or 2. */
struct MpsPicture {
    std::vector<std::string> varNames, conNames;
    std::vector<double> xLo, xUp, cLo, cUp, obj;
    std::vector<int> integer;
    std::map<std::pair<int, int>, double> matrix;
    std::map<std::pair<int, int>, double> quadObj;
    std::map<std::tuple<int, int, int>, double> quadCon;
    double objConstant = 0.0;
    int maximize = 0;
};

inline void dropZeros(MpsPicture &p)
{
    for (auto it = p.matrix.begin(); it != p.matrix.end();) it = it->second == 0.0 ? p.matrix.erase(it) : ++it;
    for (auto it = p.quadObj.begin(); it != p.quadObj.end();) it = it->second == 0.0 ? p.quadObj.erase(it) : ++it;
    for (auto it = p.quadCon.begin(); it != p.quadCon.end();) it = it->second == 0.0 ? p.quadCon.erase(it) : ++it;
}

/* The model of a ZV_ instance that was built but never solved. */
inline MpsPicture pictureOf(ZLV_context *ctx)
{
    MpsPicture p;
    const int n = ctx->app_n, m = ctx->app_m;
    const ZV_model_record *model = ctx->model;
    for (int j = 0; j < n; j++) {
        const bool named = ctx->namesSet && ctx->varNames != nullptr && ctx->varNames[j] != nullptr;
        p.varNames.push_back(named ? ctx->varNames[j] : "");
        p.xLo.push_back(ctx->app_xLoBnds[j]);
        p.xUp.push_back(ctx->app_xUpBnds[j]);
        p.integer.push_back(ctx->app_xType[j] != 0 ? 1 : 0);
    }
    for (int i = 0; i < m; i++) {
        const bool named = ctx->namesSet && ctx->conNames != nullptr && ctx->conNames[i] != nullptr;
        p.conNames.push_back(named ? ctx->conNames[i] : "");
        const double k = ctx->app_cConstants[i];
        p.cLo.push_back(ctx->app_cLoBnds[i] == -DBL_MAX ? -DBL_MAX : ctx->app_cLoBnds[i] - k);
        p.cUp.push_back(ctx->app_cUpBnds[i] == DBL_MAX ? DBL_MAX : ctx->app_cUpBnds[i] - k);
    }
    p.obj.assign(static_cast<size_t>(n), 0.0);
    const ZV_linear_structure *s = model->linStruct;
    for (int64_t k = 0; k < s->objTermCount; k++) p.obj[s->objVars[k]] += s->objCoefs[k];
    for (int64_t e = 0; e < model->jacEntryCount; e++) {
        if (model->jacEntrySource[e] != 1) continue;
        p.matrix[{model->jacEntryCons[e], model->jacEntryVars[e]}] += model->jacEntryValues[e];
    }
    for (int64_t e = 0; e < model->hessEntryCount; e++) {
        if (model->hessEntrySource[e] != 2) continue;
        const int a = model->hessEntryVars1[e], b = model->hessEntryVars2[e];
        const double c = a == b ? model->hessEntryValues[e] / 2.0 : model->hessEntryValues[e];
        const int owner = model->hessEntryWork[e];
        if (owner < 0) p.quadObj[{a, b}] += c;
        else p.quadCon[{owner, a, b}] += c;
    }
    p.objConstant = *model->objConstant;
    p.maximize = ctx->objGoal;
    dropZeros(p);
    return p;
}

#ifdef ZV_TEST_HAVE_COINUTILS
/* The model as CoinUtils reads the file; status the reader's result. */
inline MpsPicture coinPicture(const std::string &file, int &status)
{
    MpsPicture p;
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    status = io.readMps(file.c_str(), "");
    if (status != 0) return p;
    const int n = io.getNumCols(), m = io.getNumRows();
    for (int j = 0; j < n; j++) {
        p.varNames.push_back(io.columnName(j));
        p.xLo.push_back(io.getColLower()[j]);
        p.xUp.push_back(io.getColUpper()[j]);
        p.integer.push_back(io.isInteger(j) ? 1 : 0);
        p.obj.push_back(io.getObjCoefficients()[j]);
    }
    for (int i = 0; i < m; i++) {
        p.conNames.push_back(io.rowName(i));
        p.cLo.push_back(io.getRowLower()[i]);
        p.cUp.push_back(io.getRowUpper()[i]);
    }
    const CoinPackedMatrix *a = io.getMatrixByCol();
    for (int j = 0; j < n; j++) {
        for (CoinBigIndex k = a->getVectorStarts()[j]; k < a->getVectorStarts()[j] + a->getVectorLengths()[j]; k++)
            p.matrix[{a->getIndices()[k], j}] += a->getElements()[k];
    }
    /* The objective is c'x - offset. */
    p.objConstant = -io.objectiveOffset();
    CoinBigIndex *start = nullptr;
    int *column = nullptr;
    double *elements = nullptr;
    /* The quadratic section is read on from where readMps stopped. */
    const std::string text = readFile(file);
    const bool hasQuad = text.find("QUADOBJ") != std::string::npos || text.find("QMATRIX") != std::string::npos;
    if (hasQuad && io.readQuadraticMps(nullptr, start, column, elements, 0) == 0) {
        /* Q as given, objective 0.5 x'Qx with Q symmetric. */
        for (int j = 0; j < n; j++) {
            for (CoinBigIndex k = start[j]; k < start[j + 1]; k++) {
                const int i = column[k];
                const double v = elements[k];
                p.quadObj[{std::min(i, j), std::max(i, j)}] += i == j ? v / 2.0 : v;
            }
        }
        delete[] start;
        delete[] column;
        delete[] elements;
    }
    dropZeros(p);
    return p;
}
#endif

/* Doubles compared exactly, or within a few units in the last place: the
 * CoinUtils reader converts decimals with its own routine, which can be one
 * unit off the correctly rounded value that strtod gives. */
inline bool nearlyEqual(double a, double b, int ulps)
{
    if (a == b) return true;
    if (ulps == 0 || !std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= ulps * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

template <class Key>
void expectSameMap(const std::map<Key, double> &got, const std::map<Key, double> &want, int ulps,
                   const std::string &label)
{
    EXPECT_EQ(got.size(), want.size()) << label;
    for (const auto &[key, value] : want) {
        auto it = got.find(key);
        if (it == got.end()) {
            ADD_FAILURE() << label << ": an entry is missing";
            return;
        }
        EXPECT_TRUE(nearlyEqual(it->second, value, ulps))
            << label << ": " << std::hexfloat << it->second << " != " << value;
    }
}

/* Element by element; ulps 0 asks for every double bit for bit. */
inline void expectSamePicture(const MpsPicture &got, const MpsPicture &want, const std::string &label,
                              int ulps = 0, bool compareNames = true)
{
    ASSERT_EQ(got.xLo.size(), want.xLo.size()) << label << ": number of variables";
    ASSERT_EQ(got.cLo.size(), want.cLo.size()) << label << ": number of constraints";
    if (compareNames) {
        EXPECT_EQ(got.varNames, want.varNames) << label;
        EXPECT_EQ(got.conNames, want.conNames) << label;
    }
    auto same = [&](double a, double b, const char *what, size_t k) {
        EXPECT_TRUE(nearlyEqual(a, b, ulps))
            << label << ": " << what << " " << k << ": " << std::hexfloat << a << " != " << b;
    };
    for (size_t j = 0; j < got.xLo.size(); j++) {
        same(got.xLo[j], want.xLo[j], "lower bound of variable", j);
        same(got.xUp[j], want.xUp[j], "upper bound of variable", j);
        same(got.obj[j], want.obj[j], "objective coefficient of variable", j);
        EXPECT_EQ(got.integer[j], want.integer[j]) << label << ": integrality of variable " << j;
    }
    for (size_t i = 0; i < got.cLo.size(); i++) {
        same(got.cLo[i], want.cLo[i], "lower bound of constraint", i);
        same(got.cUp[i], want.cUp[i], "upper bound of constraint", i);
    }
    expectSameMap(got.matrix, want.matrix, ulps, label + ": matrix");
    expectSameMap(got.quadObj, want.quadObj, ulps, label + ": quadratic objective");
    expectSameMap(got.quadCon, want.quadCon, ulps, label + ": quadratic constraints");
    same(got.objConstant, want.objConstant, "objective constant", 0);
}

/* The CoinUtils sample models, when the package put them on this machine. */
inline std::string coinSampleDir() { return "/usr/share/coin/Data/Sample"; }
