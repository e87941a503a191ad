/*
 * qvrxMipBench -- the branch and bound of libqvrx beside the cbc program
 * and, where SciPy is installed, SciPy's HiGHS, on the same files in the
 * same run: CoinUtils' sample MIPs, integer covering programs and the
 * structured families of mipFamilies.h. Per problem: our status,
 * objective, bound, nodes and time, when our first feasible point came
 * and its objective; each reference's objective, proof and
 * time; our time over cbc's; then the geometric mean of that ratio over
 * the problems both prove, the problems where we end without a feasible
 * point, what HiGHS proves and cbc does not (with our result there), and
 * every disagreement between a proof and another solver's point or bound.
 *
 *   qvrxMipBench [--seconds S] [--jobs J] [--list] [problem | group ...]
 *
 * problem: a sample's name (looked up in CoinUtils' sample directory and
 * its subdirectories, as .mps or .mps.gz), coverN for the covering program
 * of N columns (qvrx/tests/qvrxCovering.h: row i is x_i + x_(i+1) +
 * x_(i+7) >= 1, indices mod N, each x an integer in [0, 10] with a cost
 * from 1 to 9 drawn from a fixed seed), or a generated instance such as
 * binpack32, gap8x25 or lotsize10x15 (mipFamilies.h). group: samples,
 * cover, or a family's name (mknap, cfl, setcover, binpack, gap, lotsize)
 * for all of its sizes in the list. Without names the whole list runs;
 * --list names every problem in it and stops.
 *
 * Every solver gets S seconds (default 120) per problem on one thread and
 * proves optimality: our miprelstop 0, cbc's defaults (cuts and heuristics
 * on), HiGHS with a relative gap of 0. cbc and HiGHS (bench/highsMipRun.py
 * under /usr/bin/python3) run in processes of their own. cbc's time is
 * its whole run, starting and reading the file included; ours and HiGHS's
 * count reading the file and solving (HiGHS's leaves out starting Python
 * and importing SciPy, which the runner does before it reads). A sample
 * with integer columns that other readers would bound by 1 where ours
 * leaves them unbounded goes to cbc and HiGHS as the file our writer
 * makes of it, so that all three solve one model. With --jobs J (default
 * 1) up to J problems run at once, each in a child process that runs its
 * solvers one after another.
 *
 * The generated instances carry an objective of a feasible point the
 * generator built (and bin packing a lower bound); the last column checks
 * each proven optimum against them ("ok", or "BAD" when a proof lies above
 * that point or below that bound), and for bin packing whether the optimum
 * equals first-fit decreasing's count.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../qvrx/tests/qvrxCbcRun.h"
#include "../qvrx/tests/qvrxCovering.h"
#include "highsMipRun.h"
#include "mipFamilies.h"
#include "qvrx.h"

#ifndef QVRX_BENCH_DIR
#define QVRX_BENCH_DIR "bench"
#endif

namespace {

const char kSamples[] = "/usr/share/coin/Data/Sample";
const char *const kSampleList[] = {"p0033", "p0201", "lseu", "p0548", "tp3", "atm_5_10_1", "retail3", "wedding_16"};
const int kCoverList[] = {1000, 3000, 10000};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool plainName(const std::string &name)
{
    for (char ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return !name.empty();
}

/* The sample's file: name.mps or name.mps.gz in the sample directory or
 * one of its subdirectories; "" when there is none. */
std::string findSample(const std::string &name)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> dirs{kSamples};
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(kSamples, ec))
        if (e.is_directory()) dirs.push_back(e.path());
    for (const fs::path &dir : dirs)
        for (const char *suffix : {".mps", ".mps.gz", ""}) {
            const fs::path file = dir / (name + suffix);
            if (fs::is_regular_file(file, ec)) return file.string();
        }
    return "";
}

/* coverN's N, or 0 when name is no covering program. */
int coveringSize(const std::string &name)
{
    if (name.rfind("cover", 0) != 0 || name.size() <= 5 || name.size() > 11) return 0;
    for (size_t k = 5; k < name.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return 0;
    return std::atoi(name.c_str() + 5);
}

/* The covering program of n columns written to file; false on failure. */
bool writeCovering(int n, const std::string &file)
{
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return false;
    const bool ok = qvrxLoadCovering(prob, n) == 0 && QVRXwriteprob(prob, file.c_str(), "") == 0;
    QVRXdestroyprob(prob);
    return ok;
}

/* One problem's results: plain data, passed from the child that ran it
 * to the parent through a pipe. */
enum RowState { kSolved, kNotFound, kCannotMake, kCannotRead };
enum OurStatus { kOptimal, kStopped, kNoPoint, kInfeasible, kOther };
enum Group { kSample, kCovering, kGenerated };

struct Row {
    int state = kSolved, group = kSample;
    bool rewritten = false; /* the references read our writer's file of the sample */
    int ours = kOther;
    double oursObjective = NAN, oursBound = NAN, oursSeconds = NAN;
    long long oursNodes = 0;
    double firstSeconds = NAN, firstObjective = NAN; /* our first intsol event */
    bool cbcRan = false, cbcOptimal = false;
    double cbcObjective = NAN, cbcBound = NAN, cbcSeconds = NAN;
    bool highsRan = false, highsOptimal = false, highsAbsent = true;
    double highsObjective = NAN, highsBound = NAN, highsSeconds = NAN;
    double upper = NAN, lower = NAN; /* the generator's point and bound */
    bool binPacking = false;
};

/* Whether other readers may read the file as another model: an integer
 * column between MARKER lines without a bound line is [0, 1] there and
 * [0, inf) in ours. */
bool integerBoundsDiffer(QVRXprob prob)
{
    int64_t n = 0;
    QVRXgetintattrib64(prob, QVRX_IATTR_ORIGINALCOLS, &n);
    if (n <= 0) return false;
    std::vector<char> types(static_cast<size_t>(n));
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    const int last = static_cast<int>(n - 1);
    if (QVRXgetcoltype(prob, types.data(), 0, last) != 0 || QVRXgetlb(prob, lb.data(), 0, last) != 0 ||
        QVRXgetub(prob, ub.data(), 0, last) != 0)
        return false;
    for (int64_t j = 0; j < n; ++j)
        if (types[j] == 'I' && lb[j] == 0.0 && ub[j] >= QVRX_INFINITY) return true;
    return false;
}

/* The first intsol event's time and objective. */
struct FirstPoint {
    std::chrono::steady_clock::time_point start;
    double offset = 0.0; /* reading the file */
    Row *r = nullptr;
};

void firstPoint(QVRXprob prob, void *data)
{
    FirstPoint *f = static_cast<FirstPoint *>(data);
    if (!std::isnan(f->r->firstSeconds)) return;
    f->r->firstSeconds = f->offset + seconds(f->start);
    QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &f->r->firstObjective);
}

/* Our search on file; *reference becomes the file the others should read
 * (a rewritten one when the readers' integer bounds differ). False when
 * the file cannot be read. */
bool solveOurs(const std::string &file, int limit, const std::string &rewrite, std::string *reference, Row *r)
{
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return false;
    QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0);
    const auto start = std::chrono::steady_clock::now();
    if (QVRXreadprob(prob, file.c_str(), "") != 0) {
        QVRXdestroyprob(prob);
        return false;
    }
    const double readSeconds = seconds(start);
    *reference = file;
    if (!rewrite.empty() && integerBoundsDiffer(prob) && QVRXwriteprob(prob, rewrite.c_str(), "") == 0) {
        *reference = rewrite;
        r->rewritten = true;
    }
    QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0);
    QVRXsetintcontrol(prob, QVRX_ICTRL_MAXTIME, limit);
    const auto solveStart = std::chrono::steady_clock::now();
    FirstPoint first{solveStart, readSeconds, r};
    QVRXaddcbintsol(prob, firstPoint, &first, 0);
    if (QVRXmipoptimize(prob, "") == 0) {
        r->oursSeconds = readSeconds + seconds(solveStart);
        int64_t status = 0, nodes = 0;
        QVRXgetintattrib64(prob, QVRX_IATTR_MIPSTATUS, &status);
        QVRXgetintattrib64(prob, QVRX_IATTR_NODES, &nodes);
        QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &r->oursObjective);
        QVRXgetdblattrib(prob, QVRX_DATTR_BESTBOUND, &r->oursBound);
        r->oursNodes = nodes;
        r->ours = status == QVRX_MIP_OPTIMAL    ? kOptimal
                  : status == QVRX_MIP_SOLUTION ? kStopped
                  : status == QVRX_MIP_INFEAS   ? kInfeasible
                  : status == QVRX_MIP_NO_SOL_FOUND || status == QVRX_MIP_LP_OPTIMAL ? kNoPoint
                                                                                      : kOther;
        if (r->ours != kOptimal && r->ours != kStopped) r->oursObjective = NAN;
    }
    QVRXdestroyprob(prob);
    return true;
}

/* Everything about one problem; run in a child process. */
Row runProblem(const std::string &name, int limit, const std::string &dir)
{
    Row r;
    std::string file;
    MipInstance generated;
    if (const int n = coveringSize(name)) {
        r.group = kCovering;
        file = dir + "/" + name + ".mps";
        if (n < 8 || !writeCovering(n, file)) {
            r.state = kCannotMake;
            return r;
        }
    } else if (mipMakeInstance(name, &generated)) {
        r.group = kGenerated;
        file = dir + "/" + name + ".mps";
        std::ofstream(file) << generated.mps;
        r.upper = generated.upper;
        r.lower = generated.lower;
        r.binPacking = name.rfind("binpack", 0) == 0;
    } else {
        file = findSample(name);
        if (file.empty()) {
            r.state = kNotFound;
            return r;
        }
    }
    std::string reference;
    const std::string rewrite = r.group == kSample ? dir + "/" + name + ".ours.mps" : "";
    if (!solveOurs(file, limit, rewrite, &reference, &r)) {
        r.state = kCannotRead;
        return r;
    }
    const CbcResult cbc = runCbc(reference, limit);
    r.cbcRan = cbc.ran;
    r.cbcOptimal = cbc.optimal;
    r.cbcObjective = cbc.objective;
    /* cbc prints its bound only when it stops short. */
    r.cbcBound = cbc.optimal ? cbc.objective : cbc.bound;
    r.cbcSeconds = cbc.seconds;
    const HighsMipResult highs = runHighsMip(std::string(QVRX_BENCH_DIR) + "/highsMipRun.py", reference, limit);
    r.highsAbsent = highs.absent;
    r.highsRan = highs.ran;
    r.highsOptimal = highs.optimal;
    r.highsObjective = highs.objective;
    r.highsBound = highs.bound;
    r.highsSeconds = highs.seconds;
    return r;
}

bool same(double a, double b) { return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(b)); }
/* a is above b beyond the tolerance (all problems minimise). */
bool above(double a, double b) { return a - b > 1e-6 * (1 + std::fabs(b)); }

const char *ourWord(const Row &r)
{
    switch (r.ours) {
    case kOptimal: return "optimal";
    case kStopped: return "stopped";
    case kNoPoint: return "nopoint";
    case kInfeasible: return "infeas";
    default: return "failed";
    }
}

/* The check of the last column: "-" without a generator's reference. */
std::string referenceCheck(const Row &r)
{
    if (r.group != kGenerated || !std::isfinite(r.upper)) return "-";
    bool bad = false;
    double proven = NAN;
    for (const auto &p : {std::make_pair(r.ours == kOptimal, r.oursObjective),
                          std::make_pair(r.cbcOptimal, r.cbcObjective),
                          std::make_pair(r.highsOptimal, r.highsObjective)}) {
        if (!p.first) continue;
        proven = p.second;
        if (above(p.second, r.upper) || (std::isfinite(r.lower) && above(r.lower, p.second))) bad = true;
    }
    char buf[96];
    if (r.binPacking)
        std::snprintf(buf, sizeof buf, "%s ffd %.0f lb %.0f%s", bad ? "BAD" : "ok", r.upper, r.lower,
                      !std::isfinite(proven) ? "" : same(proven, r.upper) ? " =ffd" : " <ffd");
    else
        std::snprintf(buf, sizeof buf, "%s <= %.6g", bad ? "BAD" : std::isfinite(proven) ? "ok" : "-", r.upper);
    return buf;
}

/* Every proof checked against every other solver's point and bound. */
std::vector<std::string> disagreements(const std::string &name, const Row &r)
{
    struct Solver {
        const char *who;
        bool proven;
        double point, bound;
    };
    const Solver solvers[] = {{"ours", r.ours == kOptimal, r.oursObjective, r.oursBound},
                              {"cbc", r.cbcOptimal, r.cbcObjective, r.cbcBound},
                              {"HiGHS", r.highsOptimal, r.highsObjective, r.highsBound}};
    std::vector<std::string> out;
    char buf[256];
    for (const Solver &p : solvers) {
        if (!p.proven) continue;
        for (const Solver &o : solvers) {
            if (&o == &p) continue;
            const bool pointBelow = std::isfinite(o.point) && above(p.point, o.point);
            const bool boundAbove = std::isfinite(o.bound) && above(o.bound, p.point);
            if (o.proven && !same(o.point, p.point) && &o > &p) {
                std::snprintf(buf, sizeof buf, "%s: %s proves %.9g, %s proves %.9g", name.c_str(), p.who, p.point,
                              o.who, o.point);
                out.emplace_back(buf);
            } else if (!o.proven && (pointBelow || boundAbove)) {
                std::snprintf(buf, sizeof buf, "%s: %s proves %.9g, %s has %s %.9g", name.c_str(), p.who, p.point,
                              o.who, pointBelow ? "a point of" : "a bound of", pointBelow ? o.point : o.bound);
                out.emplace_back(buf);
            }
        }
    }
    return out;
}

void printRow(const std::string &name, const Row &r)
{
    switch (r.state) {
    case kNotFound: std::printf("%-17s not found\n", name.c_str()); return;
    case kCannotMake: std::printf("%-17s cannot be made\n", name.c_str()); return;
    case kCannotRead: std::printf("%-17s cannot be read\n", name.c_str()); return;
    default: break;
    }
    char highs[64];
    if (r.highsRan)
        std::snprintf(highs, sizeof highs, "%15.6f %-5s %8.2f", r.highsObjective, r.highsOptimal ? "yes" : "no",
                      r.highsSeconds);
    else
        std::snprintf(highs, sizeof highs, "%15s %-5s %8s", "", r.highsAbsent ? "absnt" : "fail", "");
    std::printf("%-17s %-7s %15.6f %15.6f %8lld %8.2f %8.2f %15.6f | %15.6f %-5s %8.2f | %s | %7.2f | %s%s\n", name.c_str(),
                ourWord(r), r.oursObjective, r.oursBound, r.oursNodes, r.oursSeconds, r.firstSeconds, r.firstObjective,
                r.cbcObjective,
                r.cbcOptimal ? "yes" : r.cbcRan ? "no" : "absnt", r.cbcSeconds, highs, r.oursSeconds / r.cbcSeconds,
                referenceCheck(r).c_str(), r.rewritten ? " (rewritten for cbc, HiGHS)" : "");
    std::fflush(stdout);
}

/* The whole list, group by group. */
std::vector<std::string> groupNames(const std::string &group)
{
    std::vector<std::string> out;
    if (group == "samples" || group == "all") out.assign(std::begin(kSampleList), std::end(kSampleList));
    if (group == "cover" || group == "all")
        for (int n : kCoverList) out.push_back("cover" + std::to_string(n));
    for (const std::string &family : mipFamilies())
        if (group == family || group == "all")
            for (const std::string &name : mipFamilyNames(family)) out.push_back(name);
    return out;
}

void printList()
{
    for (const std::string &name : groupNames("all")) {
        MipInstance in;
        if (coveringSize(name)) {
            std::printf("%-17s cover     %d columns and rows, integers in [0, 10]\n", name.c_str(), coveringSize(name));
        } else if (mipMakeInstance(name, &in)) {
            std::printf("%-17s %-9.*s %d rows, %d columns (%d integer); %s point %.6g", name.c_str(),
                        static_cast<int>(name.find_first_of("0123456789")), name.c_str(), in.rows, in.cols,
                        in.integers, in.upperFrom, in.upper);
            if (std::isfinite(in.lower)) std::printf(", lower bound %.6g", in.lower);
            std::printf("\n");
        } else {
            const std::string file = findSample(name);
            std::printf("%-17s sample    %s\n", name.c_str(), file.empty() ? "(not found)" : file.c_str());
        }
    }
}

/* The children's results, in list order as they come. */
std::vector<Row> runAll(const std::vector<std::string> &names, int limit, int jobs, const std::string &dir)
{
    std::vector<Row> rows(names.size());
    std::vector<bool> have(names.size(), false);
    std::map<pid_t, std::pair<size_t, int>> running; /* pid -> (problem, pipe) */
    size_t next = 0, printed = 0;
    while (printed < names.size()) {
        while (next < names.size() && static_cast<int>(running.size()) < jobs) {
            int fd[2];
            const pid_t pid = pipe(fd) == 0 ? fork() : -1;
            if (pid == 0) {
                close(fd[0]);
                Row r;
                if (QVRXinit(nullptr) == 0) {
                    r = runProblem(names[next], limit, dir);
                    QVRXfree();
                } else
                    r.state = kCannotRead;
                const ssize_t wrote = write(fd[1], &r, sizeof r);
                _exit(wrote == static_cast<ssize_t>(sizeof r) ? 0 : 1);
            }
            if (pid < 0) {
                rows[next].state = kCannotMake;
                have[next++] = true;
                continue;
            }
            close(fd[1]);
            running[pid] = {next++, fd[0]};
        }
        if (!running.empty()) {
            int status = 0;
            const pid_t done = waitpid(-1, &status, 0);
            auto it = running.find(done);
            if (it != running.end()) {
                const size_t k = it->second.first;
                if (read(it->second.second, &rows[k], sizeof rows[k]) != static_cast<ssize_t>(sizeof rows[k])) {
                    rows[k] = Row();
                    rows[k].state = kCannotRead;
                }
                close(it->second.second);
                have[k] = true;
                running.erase(it);
            }
        }
        while (printed < names.size() && have[printed]) {
            printRow(names[printed], rows[printed]);
            ++printed;
        }
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    int limit = 120, jobs = 1;
    bool list = false;
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--seconds") == 0 && a + 1 < argc) limit = std::max(1, std::atoi(argv[++a]));
        else if (std::strcmp(argv[a], "--jobs") == 0 && a + 1 < argc) jobs = std::max(1, std::atoi(argv[++a]));
        else if (std::strcmp(argv[a], "--list") == 0) list = true;
        else if (!plainName(argv[a])) std::printf("%s is not a problem name\n", argv[a]);
        else {
            const std::vector<std::string> group = groupNames(argv[a]);
            if (group.empty()) names.emplace_back(argv[a]);
            else names.insert(names.end(), group.begin(), group.end());
        }
    }
    if (list) {
        printList();
        return 0;
    }
    if (names.empty()) names = groupNames("all");
    char dir[] = "/tmp/qvrxmipbenchXXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    std::printf("%d s per problem, one thread each; times in seconds; ratio = ours / cbc\n", limit);
    std::printf("%-17s %-7s %15s %15s %8s %8s %8s %15s | %15s %-5s %8s | %15s %-5s %8s | %7s | %s\n", "problem", "ours",
                "objective", "bound", "nodes", "seconds", "first at", "first point", "cbc objective", "proof", "seconds", "HiGHS objective",
                "proof", "seconds", "ratio", "generator's reference");
    std::fflush(stdout);
    const std::vector<Row> rows = runAll(names, limit, jobs, dir);

    double logSum[3] = {0, 0, 0};
    int counted[3] = {0, 0, 0};
    std::vector<std::string> noPoint, highsAlone, conflicts, badReference;
    bool highsAbsent = true;
    for (size_t k = 0; k < names.size(); ++k) {
        const Row &r = rows[k];
        if (r.state != kSolved) continue;
        if (!r.highsAbsent) highsAbsent = false;
        if (r.ours == kOptimal && r.cbcOptimal && r.oursSeconds > 0 && r.cbcSeconds > 0) {
            logSum[r.group] += std::log(r.oursSeconds / r.cbcSeconds);
            ++counted[r.group];
        }
        if (r.ours == kNoPoint || r.ours == kOther) noPoint.push_back(names[k] + " (" + ourWord(r) + ")");
        if (r.highsOptimal && !r.cbcOptimal) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s: HiGHS %.9g in %.1f s; ours %s, objective %.9g, bound %.9g",
                          names[k].c_str(), r.highsObjective, r.highsSeconds, ourWord(r), r.oursObjective,
                          r.oursBound);
            highsAlone.emplace_back(buf);
        }
        for (const std::string &d : disagreements(names[k], r)) conflicts.push_back(d);
        if (referenceCheck(r).rfind("BAD", 0) == 0) badReference.push_back(names[k]);
    }
    auto mean = [&](int g) { return counted[g] ? std::exp(logSum[g] / counted[g]) : NAN; };
    const int all = counted[0] + counted[1] + counted[2];
    std::printf("\ngeometric mean of ours / cbc over the problems both prove: %.2f (%d problems); samples %.2f (%d), "
                "covering %.2f (%d), generated %.2f (%d)\n",
                all ? std::exp((logSum[0] + logSum[1] + logSum[2]) / all) : NAN, all, mean(kSample), counted[kSample],
                mean(kCovering), counted[kCovering], mean(kGenerated), counted[kGenerated]);
    /* A title and its items, on one line or one a line. */
    auto listOut = [](const char *title, const std::vector<std::string> &items, bool oneLine) {
        std::printf("%s:", title);
        if (items.empty()) std::printf(" none");
        for (size_t k = 0; k < items.size(); ++k) {
            if (oneLine) std::printf("%s%s", k ? ", " : " ", items[k].c_str());
            else std::printf("\n  %s", items[k].c_str());
        }
        std::printf("\n");
    };
    listOut("no feasible point (ours)", noPoint, true);
    if (highsAbsent) std::printf("HiGHS: not run (no /usr/bin/python3 with scipy.optimize.milp)\n");
    else listOut("proved by HiGHS and not by cbc", highsAlone, false);
    listOut("proofs contradicted by another solver's point or bound", conflicts, false);
    listOut("optima outside the generator's point or bound", badReference, true);
    std::filesystem::remove_all(dir);
    return 0;
}
