/*
 * problemDense.h -- how the small problems are written: derivatives as
 * dense arrays, one short function per problem. fromDense() turns such a
 * definition into a Problem with sparse patterns, found by evaluating each
 * routine at several points spread around the start point and the optimum:
 * an entry that is not identically zero is nonzero at some of them.
 */
#pragma once

#include <cstdio>
#include <string>

#include "problemSet.h"

namespace zvproblems {

/* Dense m x n Jacobian, row-major: J(i, j) = dc_i/dx_j. */
struct DenseJac {
    double *a;
    int n;
    double &operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
};

/* Dense symmetric Hessian, kept in its upper triangle: add(i, j, v) adds v
 * to the entry (i, j) = (j, i) once, in either order of i and j. */
struct DenseHess {
    double *a;
    int n;
    void add(int i, int j, double v)
    {
        if (i > j) std::swap(i, j);
        a[static_cast<size_t>(i) * n + j] += v;
    }
};

struct DenseDef {
    std::string name;
    int n = 0;
    int m = 0;
    ObjKind objKind = ObjKind::General;
    ConKind conKind = ConKind::None;
    std::vector<double> xLo, xUp, cLo, cUp, x0;
    double fstar = NAN;
    std::vector<double> xstar;
    std::vector<double> localOptima;
    bool degenerate = false;
    std::string source;
    std::string note;
    double (*f)(const double *x) = nullptr;
    void (*c)(const double *x, double *c) = nullptr;
    void (*g)(const double *x, double *g) = nullptr;
    void (*J)(const double *x, DenseJac J) = nullptr;
    /* Adds sigma * Hessian(f) + sum lambda_i Hessian(c_i) into H (zeroed). */
    void (*H)(const double *x, double sigma, const double *lambda, DenseHess H) = nullptr;
    int goal = ZLV_OBJGOAL_MINIMIZE;
};

Problem fromDense(DenseDef d);

/* Bound vectors. */
inline std::vector<double> all(int n, double v) { return std::vector<double>(static_cast<size_t>(n), v); }
inline std::vector<double> minusInf(int n) { return all(n, -kInf); }
inline std::vector<double> plusInf(int n) { return all(n, kInf); }

/* Small conveniences for hand-written derivatives. */
inline double sq(double v) { return v * v; }
inline double cube(double v) { return v * v * v; }

/* A definition with its name, sizes, kinds and source filled in. */
inline DenseDef define(std::string name, int n, int m, ObjKind o, ConKind c, std::string source)
{
    DenseDef d;
    d.name = std::move(name);
    d.n = n;
    d.m = m;
    d.objKind = o;
    d.conKind = c;
    d.source = std::move(source);
    return d;
}

/* Problem `number` of Hock and Schittkowski (1981), named hs001 ... */
inline DenseDef hs(int number, int n, int m, ObjKind o, ConKind c)
{
    char name[16];
    std::snprintf(name, sizeof name, "hs%03d", number);
    return define(name, n, m, o, c, "Hock & Schittkowski 1981, problem " + std::to_string(number));
}

/* Families of problems live in separate files. */
void addHs01(std::vector<Problem> &out);  /* problems 1 to 24 */
void addHs26(std::vector<Problem> &out);  /* 26 to 41 */
void addHs42(std::vector<Problem> &out);  /* 42 to 53 */
void addHs60(std::vector<Problem> &out);  /* 60 to 83 */
void addHs100(std::vector<Problem> &out); /* 100 to 113 */
void addHs116(std::vector<Problem> &out); /* 116 to 119 */
void addTpProblems(std::vector<Problem> &out);
/* The scalable kinds of problemsHard.cpp ("denserow", "optcontrol", "optcontrolbox", "phasefield",
 * "denseqp"). */
Problem hardProblem(const std::string &kind, int n);

} // namespace zvproblems
