/*
 * qvrxLibrary.cpp -- the library's life (counted initialisations, checked
 * mode, version), failure texts, the last-error records and the global
 * one, and the registry of live objects. The problems' life is the
 * store's (store/qvrxProblemLife.cpp); each kind of object records its
 * failures through recordFailure() on its own floor.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "core/qvrxCore.h"

namespace {

// Guards the counter, the two switches and gObjects below; gError has a lock of its own. Where
// both are held, gLock is taken first, and as ErrorRecord never takes gLock, that order cannot
// turn round.
std::mutex gLock;
int gInitCount = 0;
int gChecked = 1;
int gArchConsistent = 0;
qvrx::ErrorRecord gError;
std::unordered_map<const void *, qvrx::Kind> gObjects;

const char kVersion[] = "41.1.0";

} // namespace

namespace qvrx {

// A text within the limit passes unchanged. In a longer one the byte at the limit is the first to
// go; if it continues a character, the cut moves back to that character's lead byte. A two-byte
// character at bytes 510 and 511 thus leaves 510 bytes, not 511.
std::string cutText(std::string text)
{
    const size_t limit = QVRX_MAXMESSAGELENGTH - 1;
    if (text.size() <= limit) return text;
    size_t end = limit;
    /* Never leave half of a UTF-8 character at the end. */
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string formatText(const char *fmt, va_list ap)
{
    va_list copy;
    // A pass uses up the argument list it is given, so the first works on a copy and ap stays
    // fresh for a second pass into a larger buffer.
    va_copy(copy, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return cutText(small);
    // n leaves out the terminator, which vsnprintf writes too: a text of 300 characters gets 301
    // bytes and is then trimmed to 300.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
    return cutText(std::move(text));
}

/* A record keeps the failures of this many threads at most; the oldest
 * goes first. */
constexpr size_t kErrorThreads = 32;

ErrorRecord::ErrorRecord(const ErrorRecord &other)
{
    *this = other;
}

// The source's lock is released before this record's is taken, so two threads that assign a pair
// of records to each other never hold one lock while waiting for the other. The copied entry still
// belongs to the thread that failed.
ErrorRecord &ErrorRecord::operator=(const ErrorRecord &other)
{
    if (this == &other) return *this;
    Entry newest;
    bool any = false;
    {
        std::lock_guard<std::mutex> hold(other.lock_);
        for (const Entry &e : other.entries_)
            if (!any || e.order > newest.order) {
                newest = e;
                any = true;
            }
    }
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
    if (any) {
        // Order numbers count within one record, so the entry needs a new one from this record's
        // counter.
        newest.order = ++next_;
        entries_.push_back(std::move(newest));
    }
    return *this;
}

ErrorRecord::ErrorRecord(ErrorRecord &&other)
{
    *this = std::move(other);
}

ErrorRecord &ErrorRecord::operator=(ErrorRecord &&other)
{
    // A move to itself would lock the same mutex twice.
    if (this == &other) return *this;
    std::scoped_lock hold(lock_, other.lock_);
    entries_ = std::move(other.entries_);
    other.entries_.clear();
    // Taking the counter along keeps later failures ranked above the entries moved in.
    next_ = other.next_;
    return *this;
}

// A thread has at most one entry, which its next failure overwrites. The order number, not the
// place in the vector, tells which entry is newest.
void ErrorRecord::set(int code, const std::string &text)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(lock_);
    Entry *slot = nullptr;
    for (Entry &e : entries_)
        if (e.thread == self) slot = &e;
    if (slot == nullptr) {
        // A 33rd thread pushes out the entry with the lowest order, the one whose last failure
        // lies furthest back.
        if (entries_.size() >= kErrorThreads) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const Entry &a, const Entry &b) { return a.order < b.order; });
            entries_.erase(oldest);
        }
        entries_.emplace_back();
        slot = &entries_.back();
        slot->thread = self;
    }
    slot->order = ++next_;
    slot->code = code;
    // If copying the text runs out of memory, the code still stands, with an empty text rather
    // than that of an earlier failure.
    try {
        slot->text = text;
    } catch (...) {
        slot->text.clear();
    }
}

// The caller must hold lock_ and be done with the pointer before releasing it, since set() may
// move or erase entries. NULL means an empty record.
const ErrorRecord::Entry *ErrorRecord::current() const
{
    const std::thread::id self = std::this_thread::get_id();
    const Entry *newest = nullptr;
    for (const Entry &e : entries_) {
        if (e.thread == self) return &e;
        if (newest == nullptr || e.order > newest->order) newest = &e;
    }
    return newest;
}

int ErrorRecord::code() const
{
    std::lock_guard<std::mutex> hold(lock_);
    const Entry *e = current();
    return e != nullptr ? e->code : 0;
}

std::string ErrorRecord::text() const
{
    std::lock_guard<std::mutex> hold(lock_);
    const Entry *e = current();
    return e != nullptr ? e->text : std::string();
}

// Calling code() and then text() takes the lock twice, and another thread's failure could fall
// between the two.
void ErrorRecord::get(int &code, std::string &text) const
{
    std::lock_guard<std::mutex> hold(lock_);
    const Entry *e = current();
    code = e != nullptr ? e->code : 0;
    text = e != nullptr ? e->text : std::string();
}

// The entry is copied out and the lock released before set() runs, because set() takes the same
// non-recursive mutex. When from has no entry, this thread's own failure stays as it was.
void ErrorRecord::adopt(std::thread::id from)
{
    int code = 0;
    std::string text;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Entry *found = nullptr;
        for (const Entry &e : entries_)
            if (e.thread == from) found = &e;
        if (found == nullptr) return;
        code = found->code;
        text = found->text;
    }
    set(code, text);
}

void adoptFailure(ErrorRecord &rec, std::thread::id from)
{
    rec.adopt(from);
    gError.adopt(from);
}

// A buffer of 8 bytes gets at most 7 of the text and the terminator. Nothing is written without a
// buffer or with a size of zero or less.
void copyText(const std::string &text, char *buffer, int maxbytes)
{
    if (buffer == nullptr || maxbytes <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(maxbytes) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

namespace {

void recordGlobal(int code, const std::string &text)
{
    gError.set(code, text);
}

} // namespace

/* Record the text in the object's record and the global one. */
int recordFailure(ErrorRecord *rec, int code, const char *fmt, va_list ap)
{
    std::string text;
    // When formatting throws, a short fixed text takes its place, so that the code is still
    // recorded.
    try {
        text = formatText(fmt, ap);
    } catch (...) {
        text = "out of memory";
    }
    if (rec != nullptr) rec->set(code, text);
    try {
        recordGlobal(code, text);
    } catch (...) {
    }
    return code;
}

int failGlobal(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    recordFailure(nullptr, code, fmt, ap);
    va_end(ap);
    return code;
}

int checkInitialised()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gInitCount > 0 ? 0 : QVRX_ERR_NOTINIT;
}

bool checking()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gChecked != 0;
}

bool archConsistent()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gArchConsistent != 0;
}

// Objects are keyed by address, so one must be forgotten when it dies, or its old address would
// still be reported as live.
void registerObject(const void *object, Kind kind)
{
    std::lock_guard<std::mutex> hold(gLock);
    gObjects[object] = kind;
}

void forgetObject(const void *object)
{
    std::lock_guard<std::mutex> hold(gLock);
    gObjects.erase(object);
}

} // namespace qvrx

extern "C" {

int QVRXinit(const char *)
{
    std::lock_guard<std::mutex> hold(gLock);
    ++gInitCount;
    return 0;
}

// Takes back one QVRXinit. The count never drops below zero, as a surplus call fails instead; live
// objects and the switches are left alone.
int QVRXfree(void)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (gInitCount == 0) {
        gError.set(QVRX_ERR_NOTINIT, "QVRXfree: the library is not initialised");
        return QVRX_ERR_NOTINIT;
    }
    --gInitCount;
    return 0;
}

int QVRXgetversion(char *version)
{
    if (version == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetversion: no buffer");
    qvrx::copyText(kVersion, version, QVRX_VERSIONLENGTH);
    return 0;
}

int QVRXgetbanner(char *banner)
{
    if (banner == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetbanner: no buffer");
    std::string text = std::string("libqvrx ") + kVersion + ": linear and mixed-integer optimization over Clp";
    qvrx::copyText(text, banner, QVRX_MAXBANNERLENGTH);
    return 0;
}

int QVRXgetcheckedmode(int *checkedmode)
{
    if (checkedmode == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetcheckedmode: no result cell");
    std::lock_guard<std::mutex> hold(gLock);
    *checkedmode = gChecked;
    return 0;
}

int QVRXsetcheckedmode(int mode)
{
    std::lock_guard<std::mutex> hold(gLock);
    gChecked = mode != 0 ? 1 : 0;
    return 0;
}

int QVRX_ge_setarchconsistency(int ifarchconsistent)
{
    /* Clp's computations do not depend on the processor; those of the
     * local solver libzelvio1310 run on the system's BLAS kernels, which
     * do, unless this asks for its own loops (read at each of its runs). */
    std::lock_guard<std::mutex> hold(gLock);
    gArchConsistent = ifarchconsistent != 0 ? 1 : 0;
    return 0;
}

// nbytes receives the length of the whole text, even when the buffer took less: a text of 40 bytes
// in a buffer of 16 gives 15 bytes and nbytes 40. With no failure recorded, the code is 0 and the
// text empty.
int QVRX_ge_getlasterror(int *code, char *msg, int maxbytes, int *nbytes)
{
    std::lock_guard<std::mutex> hold(gLock);
    int found = 0;
    std::string text;
    gError.get(found, text);
    if (code != nullptr) *code = found;
    qvrx::copyText(text, msg, maxbytes);
    if (nbytes != nullptr) *nbytes = static_cast<int>(text.size());
    return 0;
}

// The address is only looked up, never followed, so any pointer may be asked about. The name
// handed back is a string literal, which the caller must not free.
int QVRXgetobjecttypename(const void *object, const char **name)
{
    if (name == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetobjecttypename: no result cell");
    std::unique_lock<std::mutex> hold(gLock);
    auto it = gObjects.find(object);
    if (it == gObjects.end()) {
        *name = nullptr;
        hold.unlock();
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetobjecttypename: not an object of this library");
    }
    switch (it->second) {
    case qvrx::Kind::Problem: *name = "QVRXprob"; break;
    case qvrx::Kind::Nonlinear: *name = "QSLPprob"; break;
    case qvrx::Kind::Branch: *name = "QVRXbranchobj"; break;
    }
    return 0;
}


} /* extern "C" */
