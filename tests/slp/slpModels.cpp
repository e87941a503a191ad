/* slpModels.cpp -- the text formulas of the Hock-Schittkowski problems and
 * the loading of a problem into libqvrx. */
#include "slpModels.h"

#include <cmath>

namespace slpmodels {

// The table is built on the first call and lives until the program ends, so the pointers
// findTextModel returns into it stay valid. The formulas carry no bounds or sides. Those come from
// the Problem of the same name, and build() pairs rows by position, so their order and constants
// must match that problem's constraints.
const std::vector<TextModel> &textModels()
{
    static const std::vector<TextModel> models = {
        {"hs001", "100 * (x2 - x1^2)^2 + (1 - x1)^2", {}},
        {"hs006", "(1 - x1)^2", {"10 * (x2 - x1^2)"}},
        {"hs007", "ln(1 + x1^2) - x2", {"(1 + x1^2)^2 + x2^2 - 4"}},
        {"hs027", "0.01 * (x1 - 1)^2 + (x2 - x1^2)^2", {"x1 + x3^2 + 1"}},
        {"hs039", "-x1", {"x2 - x1^3 - x3^2", "x1^2 - x2 - x4^2"}},
        {"hs043",
         "x1^2 + x2^2 + 2 * x3^2 + x4^2 - 5 * x1 - 5 * x2 - 21 * x3 + 7 * x4",
         {"8 - x1^2 - x2^2 - x3^2 - x4^2 - x1 + x2 - x3 + x4", "10 - x1^2 - 2 * x2^2 - x3^2 - 2 * x4^2 + x1 + x4",
          "5 - 2 * x1^2 - x2^2 - x3^2 - 2 * x1 + x2 + x4"}},
        {"hs065", "(x1 - x2)^2 + (x1 + x2 - 10)^2 / 9 + (x3 - 5)^2", {"48 - x1^2 - x2^2 - x3^2"}},
        {"hs071", "x1 * x4 * (x1 + x2 + x3) + x3", {"x1 * x2 * x3 * x4", "x1^2 + x2^2 + x3^2 + x4^2"}},
        {"hs100",
         "(x1 - 10)^2 + 5 * (x2 - 12)^2 + x3^4 + 3 * (x4 - 11)^2 + 10 * x5^6 + 7 * x6^2 + x7^4 - 4 * x6 * x7"
         " - 10 * x6 - 8 * x7",
         {"127 - 2 * x1^2 - 3 * x2^4 - x3 - 4 * x4^2 - 5 * x5", "282 - 7 * x1 - 3 * x2 - 10 * x3^2 - x4 + x5",
          "196 - 23 * x1 - x2^2 - 6 * x6^2 + 8 * x7", "-4 * x1^2 - x2^2 + 3 * x1 * x2 - 2 * x3^2 - 5 * x6 + 11 * x7"}},
    };
    return models;
}

const TextModel *findTextModel(const std::string &name)
{
    for (const TextModel &t : textModels())
        if (name == t.name) return &t;
    return nullptr;
}

// Each step needs the one before it, and the chain stops at the first failure. The constructor
// does not throw; it leaves the reason in error, which makes build() refuse at once.
SlpInstance::SlpInstance(int solver)
{
    if (QVRXinit(nullptr) != 0 || QSLPinit() != 0 || QVRXcreateprob(&prob) != 0 ||
        QSLPcreateprob(&slp, &prob) != 0 || QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, solver) != 0)
        error = "cannot create the problems";
}

SlpInstance::~SlpInstance()
{
    // The nonlinear problem was created on top of prob, so it goes first. Either handle can be
    // null when the constructor stopped early.
    if (slp != nullptr) QSLPdestroyprob(slp);
    if (prob != nullptr) QVRXdestroyprob(prob);
    QSLPfree();
    QVRXfree();
}

namespace {

double bound(double v)
{
    if (v >= zvproblems::kInf) return QVRX_INFINITY;
    if (v <= -zvproblems::kInf) return -QVRX_INFINITY;
    return v;
}

std::string slpError(QSLPprob slp)
{
    char text[QVRX_MAXMESSAGELENGTH] = "";
    int code = 0;
    QSLPgetlasterror(slp, &code, text);
    return text;
}

} // namespace

// The objective is moved into a row: an extra last column t and an extra row 0 state f(x) - t = 0,
// and the linear objective is t alone. A model with 4 variables and 2 constraints is thus loaded
// with 5 columns and 3 rows.
bool SlpInstance::build(const zvproblems::Problem &p, const TextModel &t)
{
    if (!error.empty()) return false;
    // The comma expression stores the reason and then yields false as the return value; the
    // failures below do the same.
    if (static_cast<int>(t.rows.size()) != p.m) return error = "the text model has another row count", false;
    const int n = p.n + 1, m = p.m + 1;
    std::vector<double> obj(static_cast<size_t>(n), 0.0), lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    for (int j = 0; j < p.n; ++j) {
        lb[static_cast<size_t>(j)] = bound(p.xLo[static_cast<size_t>(j)]);
        ub[static_cast<size_t>(j)] = bound(p.xUp[static_cast<size_t>(j)]);
    }
    // A maximisation is loaded as the minimisation of -t.
    obj.back() = p.goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    lb.back() = -QVRX_INFINITY;
    ub.back() = QVRX_INFINITY;
    // The first type and right-hand side belong to row 0, so constraint i of the problem becomes
    // row i + 1.
    std::string types = "E";
    std::vector<double> rhs = {0.0};
    for (int i = 0; i < p.m; ++i) {
        const double lo = p.cLo[static_cast<size_t>(i)], up = p.cUp[static_cast<size_t>(i)];
        if (lo == up) types += 'E', rhs.push_back(lo);
        else if (up >= zvproblems::kInf) types += 'G', rhs.push_back(lo);
        else if (lo <= -zvproblems::kInf) types += 'L', rhs.push_back(up);
        else return error = "ranged constraints are not written here", false;
    }
    /* Row 0 holds -t; the formulas are added below. */
    std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
    // All columns but t are empty in the linear part. With n = 5 the starts are 0 0 0 0 0 1, which
    // gives the single coefficient -1 to column 4, that is t.
    start.back() = 1;
    const int row0 = 0;
    const double minusOne = -1.0;
    if (QVRXloadlp64(prob, p.name.c_str(), n, m, types.c_str(), rhs.data(), nullptr, obj.data(), start.data(), nullptr,
                     &row0, &minusOne, lb.data(), ub.data()) != 0)
        return error = "QVRXloadlp64 failed", false;
    std::string names;
    // Names are packed one after another with a null character between them, and c_str() supplies
    // the last one. They must be set before the formulas, which refer to the columns as x1, x2 and
    // so on.
    for (int j = 1; j <= p.n; ++j) names += "x" + std::to_string(j) + '\0';
    names += "t";
    if (QVRXaddnames(prob, QVRX_NAMES_COLUMNS, names.c_str(), 0, n - 1) != 0)
        return error = "QVRXaddnames failed", false;
    const double one = 1.0;
    for (int i = 0; i < m; ++i) {
        const char *text = i == 0 ? t.objective : t.rows[static_cast<size_t>(i - 1)];
        // Column -1 adds the formula to the row itself with factor 1, so row 0 becomes f(x) - t.
        // The row number in the message tells which formula was refused.
        if (QSLPchgccoef(slp, i, -1, &one, text) != 0)
            return error = "row " + std::to_string(i) + ": " + slpError(slp), false;
    }
    /* t is determined by row 0; it starts at f(x0). */
    const int tcol = n - 1;
    const double t0 = p.f(p.x0.data());
    if (QSLPchgvar(slp, tcol, &row0, nullptr, nullptr, nullptr, nullptr, &t0, nullptr, nullptr, nullptr, nullptr,
                   nullptr) != 0)
        return error = "QSLPchgvar failed", false;
    for (int j = 0; j < p.n; ++j) {
        const double v = p.x0[static_cast<size_t>(j)];
        if (QSLPchgvar(slp, j, nullptr, nullptr, nullptr, nullptr, nullptr, &v, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != 0)
            return error = "QSLPchgvar failed", false;
    }
    return true;
}

// True means that the call succeeded, not that an optimum was found: a run stopped by the
// iteration limit also returns true, so callers check status() as well.
bool SlpInstance::solve()
{
    if (QSLPnlpoptimize(slp, "") != 0) return error = slpError(slp), false;
    return true;
}

int SlpInstance::status() const
{
    int s = -1;
    QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &s);
    return s;
}

double SlpInstance::objective() const
{
    double v = NAN;
    QSLPgetdblattrib(slp, QSLP_DATTR_OBJVAL, &v);
    return v;
}

int SlpInstance::iterations() const
{
    int k = -1;
    QSLPgetintattrib(slp, QSLP_IATTR_ITER, &k);
    return k;
}

std::vector<double> SlpInstance::x(int n) const
{
    int64_t cols = 0;
    QVRXgetintattrib64(prob, QVRX_IATTR_COLS, &cols);
    // The solution is fetched for all columns, t included, and then cut to the first n. Passing
    // the problem's own n drops t, and passing one more keeps it as the last value.
    std::vector<double> all(static_cast<size_t>(cols));
    QSLPgetslpsol(slp, all.data(), nullptr, nullptr, nullptr);
    all.resize(static_cast<size_t>(n));
    return all;
}

} // namespace slpmodels
