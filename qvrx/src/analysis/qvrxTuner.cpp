/*
 * qvrxTuner.cpp -- the tuner: it solves copies of the problem under the
 * settings of its method, one candidate at a time, and leaves the problem's
 * controls at the fastest candidate that ends as the problem's own
 * settings do (same solve and solution status, same objective to 1e-6
 * relative).
 *
 * A method is a list of candidates, each a list of control settings. The
 * default method tries the three LP algorithms. Its file has one candidate
 * per line, settings written name=value and separated by blanks; lines
 * starting with '*' are comments.
 */
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

using Candidate = std::vector<std::pair<int, std::string>>;

std::vector<Candidate> defaultMethod()
{
    // Values are kept as text, as in a method read from a file, so both kinds of method pass
    // through setControl.
    return {{{QVRX_ICTRL_DEFAULTALG, "2"}}, {{QVRX_ICTRL_DEFAULTALG, "3"}}, {{QVRX_ICTRL_DEFAULTALG, "4"}}};
}

// The result refers either to the problem's stored list or to the caller's fallback, so fallback
// must live as long as the reference is used. An empty stored list counts as no method.
const std::vector<Candidate> &methodOf(const qvrx_problem &p, std::vector<Candidate> &fallback)
{
    if (!p.tunerMethod.empty()) return p.tunerMethod;
    fallback = defaultMethod();
    return fallback;
}

/* A control's value from its text: false when the text is not one. */
bool parseValue(const qvrx::CaEntry &e, const std::string &value, long long &i, double &d)
{
    // The text must be a number from end to end: "12" passes, while "12x" stops before the
    // terminator and "" consumes nothing, so both are refused. errno has to be cleared first
    // because strtoll sets it on overflow but never resets it.
    char *end = nullptr;
    errno = 0;
    if (e.flags & QVRX_CAFLAG_INT) {
        i = std::strtoll(value.c_str(), &end, 10);
        return end != value.c_str() && *end == '\0' && errno == 0;
    }
    if (e.flags & QVRX_CAFLAG_DOUBLE) {
        d = std::strtod(value.c_str(), &end);
        return end != value.c_str() && *end == '\0' && !std::isnan(d);
    }
    // Any text will do for the remaining controls; i and d stay untouched.
    return true;
}

/* Sets one control from its text; 0 or the failure. */
int setControl(QVRXprob q, int id, const std::string &value)
{
    const qvrx::CaEntry *e = qvrx::findControl(id);
    long long i = 0;
    double d = 0.0;
    if (e == nullptr || !parseValue(*e, value, i, d)) return QVRX_ERR_ARGUMENT;
    if (e->flags & QVRX_CAFLAG_INT) return QVRXsetintcontrol64(q, id, i);
    if (e->flags & QVRX_CAFLAG_DOUBLE) return QVRXsetdblcontrol(q, id, d);
    return QVRXsetstrcontrol(q, id, value.c_str());
}

// QVRXtunerwritemethod writes these lines to the method file, so the name=value form must stay
// readable by QVRXtunerreadmethod.
std::string describe(const Candidate &cand)
{
    std::string s;
    for (const auto &set : cand) {
        const qvrx::CaEntry *e = qvrx::findControl(set.first);
        if (!s.empty()) s += ' ';
        s += (e != nullptr ? e->name : "?") + std::string("=") + set.second;
    }
    return s.empty() ? "(the problem's settings)" : s;
}

// The statuses and the objective count only when ok is true; seconds is filled in even when the
// optimiser fails.
struct Trial {
    bool ok = false;
    int solveStatus = 0, solStatus = 0;
    double objective = 0.0, seconds = 0.0;
};

/* Solves a copy of the problem under the candidate's settings. */
int trial(const qvrx::Call &c, const Candidate &cand, const char *flags, Trial &t)
{
    const char *what = "the tuner's copy of the problem";
    qvrx::ScratchProblem scratch;
    if (int rc = scratch.create(c, what, &c.p, c.p.name.c_str())) return rc;
    QVRXprob q = scratch.get();
    // The problem's controls go in first so that the candidate's settings override them; the other
    // order would undo the candidate.
    int rc = QVRXcopycontrols(q, &c.p);
    if (rc != 0) return scratch.fail(c, what, rc);
    for (const auto &set : cand)
        if (setControl(q, set.first, set.second) != 0)
            return c.fail(QVRX_ERR_ARGUMENT, "the tuner could not set %s", describe({set}).c_str());
    // Only the optimisation is timed, not the copying, and a steady clock is immune to changes of
    // the system time.
    const auto start = std::chrono::steady_clock::now();
    rc = QVRXoptimize(q, flags != nullptr ? flags : "", &t.solveStatus, &t.solStatus);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) return 0; /* a candidate that fails is not taken */
    t.ok = true;
    double v = 0.0;
    const bool mip = !q->mipX.empty() || q->mipStatus != QVRX_MIP_NOT_LOADED;
    QVRXgetdblattrib(q, mip ? QVRX_DATTR_MIPOBJVAL : QVRX_DATTR_LPOBJVAL, &v);
    t.objective = v;
    return 0;
}

// The tolerance scales with b, the baseline, and has a floor of 1e-6: a baseline objective of 2000
// allows a difference of 0.002, one of 0.5 allows 0.000001.
bool sameEnd(const Trial &a, const Trial &b)
{
    return a.ok && b.ok && a.solveStatus == b.solveStatus && a.solStatus == b.solStatus &&
           std::fabs(a.objective - b.objective) <= 1e-6 * std::max(1.0, std::fabs(b.objective));
}

} // namespace

extern "C" {

int QVRXtune(QVRXprob prob, const char *flags)
{
    return qvrx::run(prob, "QVRXtune", [&](const qvrx::Call &c) {
        if (c.p.run.solving.load()) return c.fail(QVRX_ERR_ARGUMENT, "the problem is being optimised already");
        std::vector<Candidate> fallback;
        const std::vector<Candidate> &method = methodOf(c.p, fallback);
        Trial base;
        // The empty candidate runs the problem's own settings; its end is what candidates must
        // match and its time what they must beat.
        if (int rc = trial(c, {}, flags, base)) return rc;
        if (!base.ok) return c.fail(QVRX_ERR_SOLVER, "the problem's own settings do not solve it");
        qvrx::print(&c.p, 1, 51, "Tuner: %s: %.3f s", describe({}).c_str(), base.seconds);
        // Points into method, which must not change before the settings are applied; null means
        // that no candidate has beaten the problem's settings.
        const Candidate *best = nullptr;
        double bestSeconds = base.seconds;
        for (const Candidate &cand : method) {
            // An interrupt skips the remaining candidates, but the best one found so far is still
            // applied below.
            if (c.p.run.interrupted.load()) break;
            Trial t;
            if (int rc = trial(c, cand, flags, t)) return rc;
            const bool same = sameEnd(t, base);
            qvrx::print(&c.p, 1, 51, "Tuner: %s: %.3f s%s", describe(cand).c_str(), t.seconds,
                        same ? "" : " (ends otherwise: not taken)");
            // The comparison is strict, so a tie keeps the earlier choice: with a baseline of 3.0
            // s and candidates at 2.5, 2.5 and 2.8 s, the first 2.5 wins.
            if (same && t.seconds < bestSeconds) {
                best = &cand;
                bestSeconds = t.seconds;
            }
        }
        // The problem's own controls change only here, after all trials, so each trial starts from
        // the same settings.
        if (best != nullptr)
            for (const auto &set : *best)
                if (int rc = setControl(&c.p, set.first, set.second)) return rc;
        qvrx::print(&c.p, 1, 52, "Tuner: keeps %s", best != nullptr ? describe(*best).c_str() : describe({}).c_str());
        return 0;
    });
}

int QVRXtunerwritemethod(QVRXprob prob, const char *methodfile)
{
    return qvrx::run(prob, "QVRXtunerwritemethod", [&](const qvrx::Call &c) {
        if (methodfile == nullptr || methodfile[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        std::ofstream f(methodfile);
        if (!f) return c.fail(QVRX_ERR_FILE, "cannot open %s for writing", methodfile);
        f << "* Tuner method: one candidate per line, settings name=value\n";
        std::vector<Candidate> fallback;
        for (const Candidate &cand : methodOf(c.p, fallback)) f << describe(cand) << '\n';
        // Closing flushes the buffered text, so a write error such as a full disk may show only in
        // the check after it.
        f.close();
        if (!f) return c.fail(QVRX_ERR_FILE, "writing %s failed", methodfile);
        return 0;
    });
}

int QVRXtunerreadmethod(QVRXprob prob, const char *methodfile)
{
    return qvrx::change(prob, "QVRXtunerreadmethod", [&](const qvrx::Call &c) {
        if (methodfile == nullptr || methodfile[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        std::ifstream f(methodfile);
        if (!f) return c.fail(QVRX_ERR_FILE, "cannot open %s", methodfile);
        // The method is gathered here and handed over only once the whole file has been read, so a
        // bad line leaves the previous method in force.
        std::vector<Candidate> method;
        std::string line;
        for (int number = 1; std::getline(f, line); ++number) {
            std::istringstream in(line);
            std::string word;
            Candidate cand;
            while (in >> word) {
                // A '*' opens a comment only as the first word of a line; after a setting it is
                // checked like any other word.
                if (cand.empty() && word[0] == '*') break;
                // The first '=' splits the word, so a value may itself contain one: "a=b=c" gives
                // the name "a" and the value "b=c".
                const size_t eq = word.find('=');
                const std::string name = eq == std::string::npos ? word : word.substr(0, eq);
                const qvrx::CaEntry *e = qvrx::findByName(name.c_str(), true);
                long long i = 0;
                double d = 0.0;
                // The value is parsed only to check it; the numbers are dropped and setControl
                // converts the stored text again.
                if (eq == std::string::npos || eq + 1 == word.size() || e == nullptr ||
                    !parseValue(*e, word.substr(eq + 1), i, d))
                    return c.fail(QVRX_ERR_FILE, "%s line %d: \"%s\" is not a setting name=value of a known control",
                                  methodfile, number, word.c_str());
                cand.push_back({e->id, word.substr(eq + 1)});
            }
            // Blank and comment lines add no candidate, though they still count in the line
            // numbers of messages.
            if (!cand.empty()) method.push_back(std::move(cand));
        }
        // getline stops alike at the end of the file and on a read error; bad() tells them apart.
        if (f.bad()) return c.fail(QVRX_ERR_FILE, "reading %s failed", methodfile);
        c.p.tunerMethod = std::move(method);
        return 0;
    });
}

} /* extern "C" */
