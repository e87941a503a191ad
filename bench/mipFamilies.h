/* mipFamilies.h -- generated mixed-integer programs of structured families
 * for bench/qvrxMipBench and its tests, each written as one MPS text that
 * every solver reads:
 *
 *   mknapMxN      0-1 knapsack with M rows and N items (weights 1..1000,
 *                 capacities half of each row's sum, profits correlated
 *                 with the weights), written as min -profit
 *   cflFxC        capacitated facility location, F sites and C customers
 *                 in the unit square (demands 5..35, total capacity 3 times
 *                 the demand, fixed costs growing with the root of the
 *                 capacity), with linking rows x_ij <= y_i
 *   setcoverRxC   set cover of R rows by C columns (2% density, each row in
 *                 at least two columns, costs 1..100)
 *   binpackN      bin packing of N items of sizes 20..100 into bins of 150,
 *                 as many bins as first-fit decreasing uses, with the
 *                 symmetry rows y_b >= y_(b+1)
 *   gapMxN        generalized assignment of N jobs to M agents, the
 *                 classical type D: weights 1..100, costs 111 - weight
 *                 + (-10..10), capacities 0.8 of the mean load
 *   lotsizeNxT    capacitated lot sizing of N items over T periods with
 *                 setup times, setup and holding costs, one shared capacity
 *
 * Everything comes from a fixed seed through splitmix64 and integer
 * arithmetic (square roots aside, which IEEE arithmetic rounds the same
 * everywhere), so a name gives the same file on every machine and with any
 * standard library. Each generator also builds a feasible point of its own
 * (greedy, first-fit decreasing, a capacity-respecting production plan)
 * whose objective bounds the optimum from above, and bin packing a lower
 * bound as well, so that an optimum a solver reports can be checked. */
#ifndef ZLV_BENCH_MIP_FAMILIES_H
#define ZLV_BENCH_MIP_FAMILIES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

struct MipInstance {
    std::string name;
    std::string mps;
    int rows = 0, cols = 0, integers = 0; /* constraint rows (objective not counted), columns, integer columns */
    double upper = NAN;                   /* objective of the generator's own feasible point */
    double lower = NAN;                   /* a proven lower bound, where the family has a cheap one */
    const char *upperFrom = "";           /* how that point was built */
};

/* ---- random numbers --------------------------------------------------------------- */

struct MipRandom {
    uint64_t state;
    explicit MipRandom(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    /* An integer in [lo, hi]. */
    int uniform(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

/* ---- the MPS text ----------------------------------------------------------------- */

/* A model kept by rows and columns and written in fixed-field MPS (names
 * of at most 8 characters, one coefficient a line). Every integer column
 * gets its bounds written out, so no reader falls back on its own default
 * for integer columns. */
struct MipModel {
    struct Col {
        std::string name;
        bool integer;
        double lb, ub, cost;
        std::vector<std::pair<int, double>> entries;
    };
    std::vector<std::string> rowName;
    std::vector<char> rowSense;
    std::vector<double> rowRhs;
    std::vector<Col> cols;

    int row(const std::string &name, char sense, double rhs)
    {
        rowName.push_back(name);
        rowSense.push_back(sense);
        rowRhs.push_back(rhs);
        return static_cast<int>(rowName.size()) - 1;
    }
    int col(const std::string &name, bool integer, double lb, double ub, double cost)
    {
        cols.push_back(Col{name, integer, lb, ub, cost, {}});
        return static_cast<int>(cols.size()) - 1;
    }
    void add(int r, int c, double v)
    {
        if (v != 0) cols[static_cast<size_t>(c)].entries.emplace_back(r, v);
    }

    static std::string num(double v)
    {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.12g", v);
        return buf;
    }
    static std::string field(const std::string &s, size_t width)
    {
        return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
    }
    static std::string line(const std::string &a, const std::string &b, double v)
    {
        std::string value = num(v);
        if (value.size() < 12) value = std::string(12 - value.size(), ' ') + value;
        return "    " + field(a, 8) + "  " + field(b, 8) + "  " + value + "\n";
    }

    void write(const std::string &name, MipInstance *out) const
    {
        std::string s = "NAME          " + name + "\nROWS\n N  obj\n";
        for (size_t r = 0; r < rowName.size(); ++r) s += std::string(" ") + rowSense[r] + "  " + rowName[r] + "\n";
        s += "COLUMNS\n";
        bool inInt = false;
        int marker = 0, integers = 0;
        for (const Col &c : cols) {
            if (c.integer != inInt) {
                s += "    " + field("M" + std::to_string(marker++), 8) + "  'MARKER'                 " +
                     (c.integer ? "'INTORG'\n" : "'INTEND'\n");
                inInt = c.integer;
            }
            integers += c.integer ? 1 : 0;
            if (c.cost != 0 || c.entries.empty()) s += line(c.name, "obj", c.cost);
            for (const auto &e : c.entries) s += line(c.name, rowName[static_cast<size_t>(e.first)], e.second);
        }
        if (inInt) s += "    " + field("M" + std::to_string(marker), 8) + "  'MARKER'                 'INTEND'\n";
        s += "RHS\n";
        for (size_t r = 0; r < rowName.size(); ++r)
            if (rowRhs[r] != 0) s += line("rhs", rowName[r], rowRhs[r]);
        s += "BOUNDS\n";
        for (const Col &c : cols) {
            if (c.lb != 0) s += " LO" + line("bnd", c.name, c.lb).substr(3);
            if (c.integer || std::isfinite(c.ub)) s += " UP" + line("bnd", c.name, c.ub).substr(3);
        }
        s += "ENDATA\n";
        out->name = name;
        out->mps = s;
        out->rows = static_cast<int>(rowName.size());
        out->cols = static_cast<int>(cols.size());
        out->integers = integers;
    }
};

inline std::string mipIndexName(char prefix, int i) { return prefix + std::to_string(i); }
inline std::string mipIndexName(char prefix, int i, int j)
{
    return prefix + std::to_string(i) + "_" + std::to_string(j);
}

/* ---- 0-1 knapsack ----------------------------------------------------------------- */

inline void mipMakeKnapsack(int m, int n, MipInstance *out)
{
    MipRandom rng(0x6b6e6170ull + 1000003ull * static_cast<uint64_t>(m) + static_cast<uint64_t>(n));
    std::vector<std::vector<int>> w(static_cast<size_t>(m), std::vector<int>(static_cast<size_t>(n)));
    for (auto &row : w)
        for (int &v : row) v = rng.uniform(1, 1000);
    std::vector<long> cap(static_cast<size_t>(m)), profit(static_cast<size_t>(n));
    for (int i = 0; i < m; ++i) cap[i] = std::accumulate(w[i].begin(), w[i].end(), 0L) / 2;
    for (int j = 0; j < n; ++j) {
        long sum = 0;
        for (int i = 0; i < m; ++i) sum += w[i][j];
        profit[j] = sum / m + rng.uniform(0, 500);
    }
    MipModel model;
    for (int i = 0; i < m; ++i) model.row(mipIndexName('w', i), 'L', static_cast<double>(cap[i]));
    for (int j = 0; j < n; ++j) {
        const int c = model.col(mipIndexName('x', j), true, 0, 1, -static_cast<double>(profit[j]));
        for (int i = 0; i < m; ++i) model.add(i, c, w[i][j]);
    }
    model.write("mknap" + std::to_string(m) + "x" + std::to_string(n), out);
    /* Greedy: items by profit over their summed relative weight, each taken
     * while it fits every row. */
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> score(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        double rel = 0;
        for (int i = 0; i < m; ++i) rel += static_cast<double>(w[i][j]) / static_cast<double>(cap[i]);
        score[j] = static_cast<double>(profit[j]) / rel;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return score[a] > score[b]; });
    std::vector<long> left = cap;
    long total = 0;
    for (int j : order) {
        bool fits = true;
        for (int i = 0; i < m; ++i) fits = fits && w[i][j] <= left[i];
        if (!fits) continue;
        for (int i = 0; i < m; ++i) left[i] -= w[i][j];
        total += profit[j];
    }
    out->upper = -static_cast<double>(total);
    out->upperFrom = "greedy";
}

/* ---- capacitated facility location ------------------------------------------------ */

inline void mipMakeFacility(int f, int c, MipInstance *out)
{
    MipRandom rng(0x63666cull + 1000003ull * static_cast<uint64_t>(f) + static_cast<uint64_t>(c));
    std::vector<long> fx(static_cast<size_t>(f)), fy(static_cast<size_t>(f)), cx(static_cast<size_t>(c)),
        cy(static_cast<size_t>(c));
    for (int i = 0; i < f; ++i) fx[i] = rng.uniform(0, 1000), fy[i] = rng.uniform(0, 1000);
    for (int j = 0; j < c; ++j) cx[j] = rng.uniform(0, 1000), cy[j] = rng.uniform(0, 1000);
    std::vector<int> demand(static_cast<size_t>(c)), raw(static_cast<size_t>(f));
    for (int &d : demand) d = rng.uniform(5, 35);
    for (int &s : raw) s = rng.uniform(10, 160);
    const long sumDemand = std::accumulate(demand.begin(), demand.end(), 0L);
    const long sumRaw = std::accumulate(raw.begin(), raw.end(), 0L);
    /* Capacities scaled to three times the demand (rounded up, so the ratio holds). */
    std::vector<long> capacity(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) capacity[i] = (3L * sumDemand * raw[i] + sumRaw - 1) / sumRaw;
    std::vector<long> fixed(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i)
        fixed[i] = rng.uniform(0, 90) +
                   std::lround(rng.uniform(100, 110) * std::sqrt(static_cast<double>(capacity[i])));
    /* Serving all of j from i: 10 per unit of demand and unit of distance
     * (coordinates are in thousandths), rounded to an integer. The squared
     * distance is an exact integer and the square root correctly rounded,
     * so the costs are the same with every maths library. */
    std::vector<std::vector<long>> cost(static_cast<size_t>(f), std::vector<long>(static_cast<size_t>(c)));
    for (int i = 0; i < f; ++i)
        for (int j = 0; j < c; ++j)
            cost[i][j] = std::lround(10.0 * demand[j] *
                                     std::sqrt(static_cast<double>((fx[i] - cx[j]) * (fx[i] - cx[j]) +
                                                                   (fy[i] - cy[j]) * (fy[i] - cy[j]))) /
                                     1000.0);
    MipModel model;
    for (int j = 0; j < c; ++j) model.row(mipIndexName('d', j), 'E', 1);
    for (int i = 0; i < f; ++i) model.row(mipIndexName('s', i), 'L', 0);
    const int total = model.row("total", 'G', static_cast<double>(sumDemand));
    std::vector<int> yCol(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) {
        yCol[i] = model.col(mipIndexName('y', i), true, 0, 1, static_cast<double>(fixed[i]));
        model.add(c + i, yCol[i], -static_cast<double>(capacity[i]));
        model.add(total, yCol[i], static_cast<double>(capacity[i]));
    }
    for (int i = 0; i < f; ++i)
        for (int j = 0; j < c; ++j) {
            const int link = model.row(mipIndexName('k', i, j), 'L', 0);
            model.add(link, yCol[i], -1);
            const int x = model.col(mipIndexName('x', i, j), false, 0, 1, static_cast<double>(cost[i][j]));
            model.add(j, x, 1);
            model.add(c + i, x, demand[j]);
            model.add(link, x, 1);
        }
    model.write("cfl" + std::to_string(f) + "x" + std::to_string(c), out);
    /* Every site open, each customer served in turn from its cheapest
     * sites with capacity left (splitting where one runs out). */
    std::vector<double> left(capacity.begin(), capacity.end());
    double value = std::accumulate(fixed.begin(), fixed.end(), 0.0);
    for (int j = 0; j < c; ++j) {
        std::vector<int> order(static_cast<size_t>(f));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost[a][j] < cost[b][j]; });
        double need = demand[j];
        for (int i : order) {
            const double take = std::min(need, left[i]);
            if (take <= 0) continue;
            left[i] -= take;
            value += cost[i][j] * take / demand[j];
            need -= take;
            if (need <= 0) break;
        }
    }
    out->upper = value;
    out->upperFrom = "all open";
}

/* ---- set cover -------------------------------------------------------------------- */

inline void mipMakeSetCover(int r, int n, MipInstance *out)
{
    MipRandom rng(0x736370ull + 1000003ull * static_cast<uint64_t>(r) + static_cast<uint64_t>(n));
    std::vector<std::vector<int>> rowsOf(static_cast<size_t>(n));
    std::vector<int> count(static_cast<size_t>(r), 0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < r; ++i)
            if (rng.uniform(1, 100) <= 2) rowsOf[j].push_back(i), ++count[i];
    /* Each column covers a row, each row lies in two columns at least. */
    for (int j = 0; j < n; ++j)
        if (rowsOf[j].empty()) {
            const int i = rng.uniform(0, r - 1);
            rowsOf[j].push_back(i), ++count[i];
        }
    for (int i = 0; i < r; ++i)
        while (count[i] < 2) {
            const int j = rng.uniform(0, n - 1);
            if (std::find(rowsOf[j].begin(), rowsOf[j].end(), i) != rowsOf[j].end()) continue;
            rowsOf[j].push_back(i), ++count[i];
        }
    std::vector<int> cost(static_cast<size_t>(n));
    for (int &v : cost) v = rng.uniform(1, 100);
    MipModel model;
    for (int i = 0; i < r; ++i) model.row(mipIndexName('r', i), 'G', 1);
    for (int j = 0; j < n; ++j) {
        std::sort(rowsOf[j].begin(), rowsOf[j].end());
        const int c = model.col(mipIndexName('c', j), true, 0, 1, cost[j]);
        for (int i : rowsOf[j]) model.add(i, c, 1);
    }
    model.write("setcover" + std::to_string(r) + "x" + std::to_string(n), out);
    /* Greedy: the column of least cost per row it newly covers, until all are. */
    std::vector<char> covered(static_cast<size_t>(r), 0);
    int uncovered = r;
    long value = 0;
    while (uncovered > 0) {
        int best = -1;
        double bestRatio = 0;
        for (int j = 0; j < n; ++j) {
            int fresh = 0;
            for (int i : rowsOf[j]) fresh += covered[i] ? 0 : 1;
            if (fresh == 0) continue;
            const double ratio = static_cast<double>(cost[j]) / fresh;
            if (best < 0 || ratio < bestRatio) best = j, bestRatio = ratio;
        }
        for (int i : rowsOf[best])
            if (!covered[i]) covered[i] = 1, --uncovered;
        value += cost[best];
    }
    out->upper = static_cast<double>(value);
    out->upperFrom = "greedy";
}

/* ---- bin packing ------------------------------------------------------------------ */

/* The bins first-fit decreasing uses. */
inline int mipFirstFitDecreasing(std::vector<int> sizes, int capacity)
{
    std::sort(sizes.begin(), sizes.end(), [](int a, int b) { return a > b; });
    std::vector<int> room;
    for (int s : sizes) {
        size_t b = 0;
        while (b < room.size() && room[b] < s) ++b;
        if (b == room.size()) room.push_back(capacity);
        room[b] -= s;
    }
    return static_cast<int>(room.size());
}

/* Martello and Toth's lower bound L2: for each threshold k <= capacity/2,
 * the items above capacity - k each need a bin, those in (capacity/2,
 * capacity - k] too, and the items in [k, capacity/2] fill what room
 * those second bins leave before needing bins of their own. */
inline int mipBinPackingLowerBound(const std::vector<int> &sizes, int capacity)
{
    int best = 0;
    for (int k = 0; 2 * k <= capacity; ++k) {
        int big = 0, mid = 0;
        long midSum = 0, smallSum = 0;
        for (int s : sizes) {
            if (s > capacity - k) ++big;
            else if (2 * s > capacity) ++mid, midSum += s;
            else if (s >= k) smallSum += s;
        }
        const long spill = smallSum - (static_cast<long>(mid) * capacity - midSum);
        const long extra = spill > 0 ? (spill + capacity - 1) / capacity : 0;
        best = std::max(best, big + mid + static_cast<int>(extra));
    }
    return best;
}

inline void mipMakeBinPacking(int n, MipInstance *out)
{
    const int capacity = 150;
    MipRandom rng(0x62696eull + static_cast<uint64_t>(n));
    std::vector<int> size(static_cast<size_t>(n));
    for (int &s : size) s = rng.uniform(20, 100);
    const int bins = mipFirstFitDecreasing(size, capacity);
    MipModel model;
    for (int i = 0; i < n; ++i) model.row(mipIndexName('a', i), 'E', 1);
    for (int b = 0; b < bins; ++b) model.row(mipIndexName('c', b), 'L', 0);
    for (int b = 0; b + 1 < bins; ++b) model.row(mipIndexName('s', b), 'G', 0);
    for (int b = 0; b < bins; ++b) {
        const int y = model.col(mipIndexName('y', b), true, 0, 1, 1);
        model.add(n + b, y, -capacity);
        if (b + 1 < bins) model.add(n + bins + b, y, 1);
        if (b > 0) model.add(n + bins + b - 1, y, -1);
    }
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < bins; ++b) {
            const int x = model.col(mipIndexName('x', i, b), true, 0, 1, 0);
            model.add(i, x, 1);
            model.add(n + b, x, size[i]);
        }
    model.write("binpack" + std::to_string(n), out);
    out->upper = bins;
    out->upperFrom = "first-fit decreasing";
    out->lower = mipBinPackingLowerBound(size, capacity);
}

/* ---- generalized assignment, type D ----------------------------------------------- */

inline void mipMakeAssignment(int m, int n, MipInstance *out)
{
    MipRandom rng(0x676170ull + 1000003ull * static_cast<uint64_t>(m) + static_cast<uint64_t>(n));
    std::vector<std::vector<int>> w(static_cast<size_t>(m), std::vector<int>(static_cast<size_t>(n))), cost = w;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            w[i][j] = rng.uniform(1, 100);
            cost[i][j] = 111 - w[i][j] + rng.uniform(-10, 10);
        }
    std::vector<long> cap(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) cap[i] = 8 * std::accumulate(w[i].begin(), w[i].end(), 0L) / (10L * m);
    MipModel model;
    for (int j = 0; j < n; ++j) model.row(mipIndexName('j', j), 'E', 1);
    for (int i = 0; i < m; ++i) model.row(mipIndexName('g', i), 'L', static_cast<double>(cap[i]));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            const int x = model.col(mipIndexName('x', i, j), true, 0, 1, cost[i][j]);
            model.add(j, x, 1);
            model.add(n + i, x, w[i][j]);
        }
    model.write("gap" + std::to_string(m) + "x" + std::to_string(n), out);
    /* Greedy by regret, first on cost, then (when that strands a job) on
     * the share of an agent's room a job takes: the job whose two best
     * agents with room differ most goes to its best. */
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<long> left = cap;
        std::vector<char> done(static_cast<size_t>(n), 0);
        long value = 0;
        bool stranded = false;
        auto score = [&](int i, int j) {
            return pass == 0 ? static_cast<double>(cost[i][j]) : static_cast<double>(w[i][j]) / cap[i];
        };
        for (int step = 0; step < n && !stranded; ++step) {
            int pickJob = -1, pickAgent = -1;
            double pickRegret = -1;
            for (int j = 0; j < n && !stranded; ++j) {
                if (done[j]) continue;
                int first = -1, second = -1;
                for (int i = 0; i < m; ++i) {
                    if (w[i][j] > left[i]) continue;
                    if (first < 0 || score(i, j) < score(first, j)) second = first, first = i;
                    else if (second < 0 || score(i, j) < score(second, j)) second = i;
                }
                if (first < 0) stranded = true;
                else {
                    const double regret = second < 0 ? 1e30 : score(second, j) - score(first, j);
                    if (regret > pickRegret) pickJob = j, pickAgent = first, pickRegret = regret;
                }
            }
            if (stranded) break;
            done[pickJob] = 1;
            left[pickAgent] -= w[pickAgent][pickJob];
            value += cost[pickAgent][pickJob];
        }
        if (!stranded) {
            out->upper = static_cast<double>(value);
            out->upperFrom = pass == 0 ? "regret greedy on cost" : "regret greedy on weight";
            return;
        }
    }
}

/* ---- capacitated lot sizing ------------------------------------------------------- */

/* A production plan within capacity, or false: each period's demand made
 * in that period, then from the last period back, whatever overloads a
 * period moved to the one before, cheapest holding first. Its cost goes
 * to *value. */
inline bool mipLotSizingPlan(const std::vector<std::vector<long>> &demand, const std::vector<long> &setupTime,
                             const std::vector<long> &setupCost, const std::vector<long> &holding, long capacity,
                             double *value)
{
    const size_t n = demand.size(), periods = demand[0].size();
    std::vector<std::vector<long>> make = demand;
    std::vector<size_t> byHolding(n);
    std::iota(byHolding.begin(), byHolding.end(), size_t{0});
    std::stable_sort(byHolding.begin(), byHolding.end(), [&](size_t a, size_t b) { return holding[a] < holding[b]; });
    for (size_t t = periods; t-- > 0;) {
        long load = 0;
        for (size_t i = 0; i < n; ++i) load += make[i][t] > 0 ? make[i][t] + setupTime[i] : 0;
        for (size_t i : byHolding) {
            if (load <= capacity) break;
            if (make[i][t] == 0) continue;
            if (t == 0) return false;
            const long excess = load - capacity;
            /* Moving all of it frees the setup time as well. */
            const long move = excess >= make[i][t] ? make[i][t] : excess;
            load -= move == make[i][t] ? move + setupTime[i] : move;
            make[i][t] -= move;
            make[i][t - 1] += move;
        }
        if (load > capacity) return false;
    }
    double cost = 0;
    for (size_t i = 0; i < n; ++i) {
        long stock = 0;
        for (size_t t = 0; t < periods; ++t) {
            stock += make[i][t] - demand[i][t];
            if (make[i][t] > 0) cost += static_cast<double>(setupCost[i]);
            cost += static_cast<double>(holding[i] * stock);
        }
    }
    *value = cost;
    return true;
}

inline void mipMakeLotSizing(int n, int periods, MipInstance *out)
{
    MipRandom rng(0x6c6f74ull + 1000003ull * static_cast<uint64_t>(n) + static_cast<uint64_t>(periods));
    std::vector<std::vector<long>> demand(static_cast<size_t>(n), std::vector<long>(static_cast<size_t>(periods)));
    std::vector<long> setupTime(static_cast<size_t>(n)), setupCost(static_cast<size_t>(n)),
        holding(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        setupTime[i] = rng.uniform(10, 50);
        setupCost[i] = rng.uniform(200, 1000);
        holding[i] = rng.uniform(1, 5);
        for (int t = 0; t < periods; ++t) demand[i][t] = rng.uniform(1, 100) <= 85 ? rng.uniform(40, 160) : 0;
    }
    /* The capacity: the mean lot-for-lot load over 0.85, raised by 5% at a
     * time until the plan above fits, so the instance is feasible. */
    long load = 0;
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < periods; ++t) load += demand[i][t] > 0 ? demand[i][t] + setupTime[i] : 0;
    long capacity = (load * 100 + 85L * periods - 1) / (85L * periods);
    double plan = 0;
    while (!mipLotSizingPlan(demand, setupTime, setupCost, holding, capacity, &plan)) capacity += capacity / 20 + 1;
    MipModel model;
    /* Rows: balance (i, t): s_(i,t-1) + x_it - s_it = d_it; setup (i, t):
     * x_it <= M_it y_it; capacity t: sum_i x_it + st_i y_it <= C. */
    auto balance = [&](int i, int t) { return i * periods + t; };
    auto setup = [&](int i, int t) { return n * periods + i * periods + t; };
    const int capRow0 = 2 * n * periods;
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < periods; ++t) model.row(mipIndexName('b', i, t), 'E', static_cast<double>(demand[i][t]));
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < periods; ++t) model.row(mipIndexName('m', i, t), 'L', 0);
    for (int t = 0; t < periods; ++t) model.row(mipIndexName('k', t), 'L', static_cast<double>(capacity));
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < periods; ++t) {
            const int y = model.col(mipIndexName('y', i, t), true, 0, 1, static_cast<double>(setupCost[i]));
            long rest = 0;
            for (int u = t; u < periods; ++u) rest += demand[i][u];
            model.add(setup(i, t), y, -static_cast<double>(std::min(rest, capacity - setupTime[i])));
            model.add(capRow0 + t, y, static_cast<double>(setupTime[i]));
        }
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < periods; ++t) {
            const int x = model.col(mipIndexName('x', i, t), false, 0, INFINITY, 0);
            model.add(balance(i, t), x, 1);
            model.add(setup(i, t), x, 1);
            model.add(capRow0 + t, x, 1);
            const int s = model.col(mipIndexName('s', i, t), false, 0, INFINITY, static_cast<double>(holding[i]));
            model.add(balance(i, t), s, -1);
            if (t + 1 < periods) model.add(balance(i, t + 1), s, 1);
        }
    model.write("lotsize" + std::to_string(n) + "x" + std::to_string(periods), out);
    out->upper = plan;
    out->upperFrom = "shifted lot-for-lot";
}

/* ---- names ------------------------------------------------------------------------ */

/* The sizes of each family in the bench's list, easy to hard. */
inline std::vector<std::string> mipFamilyNames(const std::string &family)
{
    if (family == "mknap") return {"mknap1x1000", "mknap5x100", "mknap10x100", "mknap10x250"};
    if (family == "cfl") return {"cfl10x50", "cfl20x80", "cfl30x150"};
    if (family == "setcover") return {"setcover200x1000", "setcover300x3000", "setcover400x4000"};
    if (family == "binpack") return {"binpack16", "binpack24", "binpack32"};
    if (family == "gap") return {"gap5x20", "gap8x25", "gap5x40", "gap10x40"};
    if (family == "lotsize") return {"lotsize6x10", "lotsize10x15", "lotsize15x20", "lotsize20x30"};
    return {};
}

inline const std::vector<std::string> &mipFamilies()
{
    static const std::vector<std::string> families{"mknap", "cfl", "setcover", "binpack", "gap", "lotsize"};
    return families;
}

/* Reads "<family><a>" or "<family><a>x<b>" with positive sizes; false when
 * name is no generated instance (or is one of absurd size). */
inline bool mipMakeInstance(const std::string &name, MipInstance *out)
{
    for (const std::string &family : mipFamilies()) {
        if (name.compare(0, family.size(), family) != 0) continue;
        const std::string rest = name.substr(family.size());
        int a = 0, b = 0;
        size_t pos = 0;
        auto number = [&](int *v) {
            const size_t from = pos;
            long value = 0;
            while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9' && value <= 100000)
                value = value * 10 + (rest[pos++] - '0');
            *v = static_cast<int>(value);
            return pos > from && value >= 1 && value <= 100000;
        };
        if (!number(&a)) return false;
        const bool pair = pos < rest.size() && rest[pos] == 'x';
        if (pair && !(++pos, number(&b))) return false;
        if (pos != rest.size() || pair != (family != "binpack")) return false;
        if (static_cast<long>(a) * std::max(b, 1) > 4000000 || (family == "binpack" && a > 1000)) return false;
        if (family == "mknap") mipMakeKnapsack(a, b, out);
        else if (family == "cfl") mipMakeFacility(a, b, out);
        else if (family == "setcover") {
            if (a < 2 || b < 2) return false;
            mipMakeSetCover(a, b, out);
        } else if (family == "binpack") mipMakeBinPacking(a, out);
        else if (family == "gap") mipMakeAssignment(a, b, out);
        else mipMakeLotSizing(a, b, out);
        return true;
    }
    return false;
}

#endif
