/* What the tests of libqvrx share: a fixture holding one initialisation and
 * one problem, and readers of the last error texts. */
#ifndef QVRX_TEST_FIXTURE_H
#define QVRX_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvrx.h"

/* CoinUtils' sample models. */
inline const std::string kSamples = "/usr/share/coin/Data/Sample/";

class QvrxProblem : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QVRXinit(nullptr), 0);
        ASSERT_EQ(QVRXcreateprob(&prob), 0);
    }
    void TearDown() override
    {
        if (prob != nullptr) QVRXdestroyprob(prob);
        QVRXfree();
    }
    int64_t attr(int id)
    {
        int64_t v = -1;
        EXPECT_EQ(QVRXgetintattrib64(prob, id, &v), 0) << id;
        return v;
    }
    std::string error()
    {
        char text[QVRX_MAXMESSAGELENGTH];
        EXPECT_EQ(QVRXgetlasterror(prob, text), 0);
        return text;
    }
    /* rows (names r0 r1 r2):  r0: x0 + 2 x1 <= 4 (L);  r1: 3 x0 + x2 >= 1 (G);
     * r2: x1 + x2 + x3 = 2 (E); columns x0..x3 with bounds [0, 10],
     * objective 1 2 3 4. */
    void loadBase()
    {
        const double rhs[] = {4, 1, 2}, obj[] = {1, 2, 3, 4}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 10, 10};
        const int64_t start[] = {0, 2, 4, 6, 7};
        const int rowind[] = {0, 1, 0, 2, 1, 2, 2};
        const double val[] = {1, 3, 2, 1, 1, 1, 1};
        ASSERT_EQ(QVRXloadlp64(prob, "base", 4, 3, "LGE", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
        const char rows[] = "r0\0r1\0r2", cols[] = "x0\0x1\0x2\0x3";
        ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, rows, 0, 2), 0);
        ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, cols, 0, 3), 0);
    }
    /* max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18, x, y >= 0: the
     * optimum is (2, 6) with objective 36, duals (0, 1.5, 1), slacks
     * (2, 0, 0). */
    void loadWyndor()
    {
        const double rhs[] = {4, 12, 18}, obj[] = {3, 5}, lb[] = {0, 0}, ub[] = {QVRX_INFINITY, QVRX_INFINITY};
        const int64_t start[] = {0, 2, 4};
        const int rowind[] = {0, 2, 1, 2};
        const double val[] = {1, 3, 2, 2};
        ASSERT_EQ(QVRXloadlp64(prob, "wyndor", 2, 3, "LLL", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
        ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    }
    double dbl(int id)
    {
        double v = 0;
        EXPECT_EQ(QVRXgetdblattrib(prob, id, &v), 0) << id;
        return v;
    }
    /* The names of one kind, by the count-then-data protocol. */
    std::vector<std::string> names(int type, int first, int last)
    {
        int bytes = 0;
        EXPECT_EQ(QVRXgetnamelist(prob, type, nullptr, 0, &bytes, first, last), 0);
        std::vector<char> buf(static_cast<size_t>(bytes));
        EXPECT_EQ(QVRXgetnamelist(prob, type, buf.data(), bytes, &bytes, first, last), 0);
        std::vector<std::string> out;
        for (size_t at = 0; at < buf.size(); at += out.back().size() + 1) out.emplace_back(buf.data() + at);
        return out;
    }
    int index(int type, const char *name)
    {
        int i = 99;
        EXPECT_EQ(QVRXgetindex(prob, type, name, &i), 0);
        return i;
    }
    QVRXprob prob = nullptr;
};

#endif
