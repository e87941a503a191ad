/* A problem as its getters give it (qvrxFilesTest.cpp compares files read
 * back with it, qvrxMpsReaderTest.cpp another reader's model). */
#ifndef QVRX_TEST_SNAPSHOT_H
#define QVRX_TEST_SNAPSHOT_H

#include <string>
#include <vector>

#include "qvrxFixture.h"

/* What a read-back must keep. */
struct Snapshot {
    /* The counts are 64-bit to match the attribute getters. nz and qelems are only totals, so the
       positions and values of coefficients are not kept here. */
    int64_t rows = 0, cols = 0, sets = 0, nz = 0, qelems = 0;
    std::vector<double> lb, ub, obj, rhs, rng;
    std::string rowTypes, colTypes;
    std::vector<std::string> rowNames, colNames;
    double objConstant = 0;
};

/* The checks are EXPECT, since a fatal ASSERT cannot be used in a function that returns a value. A
   failed getter is therefore reported and the rest still runs. */
inline Snapshot snapshot(QVRXprob prob)
{
    Snapshot s;
    EXPECT_EQ(QVRXgetintattrib64(prob, QVRX_IATTR_ORIGINALROWS, &s.rows), 0);
    EXPECT_EQ(QVRXgetintattrib64(prob, QVRX_IATTR_ORIGINALCOLS, &s.cols), 0);
    EXPECT_EQ(QVRXgetintattrib64(prob, QVRX_IATTR_ORIGINALSETS, &s.sets), 0);
    EXPECT_EQ(QVRXgetintattrib64(prob, QVRX_IATTR_QELEMS, &s.qelems), 0);
    const int m = static_cast<int>(s.rows), n = static_cast<int>(s.cols);
    /* Null arrays with room for 0 elements: the call is made only for the count it puts in nz. */
    EXPECT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &s.nz, 0, n - 1), 0);
    s.lb.resize(n);
    s.ub.resize(n);
    s.obj.resize(n);
    s.rhs.resize(m);
    s.rng.resize(m);
    s.rowTypes.resize(m);
    s.colTypes.resize(n);
    /* An empty problem has no last index, as n - 1 would be -1, and its vectors have no storage to
       fill. */
    if (n > 0) {
        EXPECT_EQ(QVRXgetlb(prob, s.lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetub(prob, s.ub.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetobj(prob, s.obj.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetcoltype(prob, s.colTypes.data(), 0, n - 1), 0);
    }
    if (m > 0) {
        EXPECT_EQ(QVRXgetrhs(prob, s.rhs.data(), 0, m - 1), 0);
        EXPECT_EQ(QVRXgetrhsrange(prob, s.rng.data(), 0, m - 1), 0);
        EXPECT_EQ(QVRXgetrowtype(prob, s.rowTypes.data(), 0, m - 1), 0);
    }
    for (int type : {QVRX_NAMES_ROWS, QVRX_NAMES_COLUMNS}) {
        const int count = type == QVRX_NAMES_ROWS ? m : n;
        if (count == 0) continue;
        int bytes = 0;
        /* The first call, without a buffer, gives the byte count that sizes the buffer for the
           second. */
        EXPECT_EQ(QVRXgetnamelist(prob, type, nullptr, 0, &bytes, 0, count - 1), 0);
        std::vector<char> buf(static_cast<size_t>(bytes));
        EXPECT_EQ(QVRXgetnamelist(prob, type, buf.data(), bytes, &bytes, 0, count - 1), 0);
        auto &out = type == QVRX_NAMES_ROWS ? s.rowNames : s.colNames;
        /* Names lie end to end, each closed by a zero byte. For "x" and "yy" in 5 bytes, at goes
           0, 2, 5 and stops. The step reads out.back() after the name is appended, so it is never
           empty there. */
        for (size_t at = 0; at < buf.size(); at += out.back().size() + 1) out.emplace_back(buf.data() + at);
    }
    EXPECT_EQ(QVRXgetobjdblcontrol(prob, 0, QVRX_OBJCTRL_RHS, &s.objConstant), 0);
    return s;
}

#endif
