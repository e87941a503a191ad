/*
 * nlZelvioLoad.cpp -- finding and loading libzelvio1310. Only the
 * directory this library itself was loaded from is searched, never the
 * loader's search path, so the local solver is always the one that ships
 * with this library (in the build tree, an installation and the Python
 * package alike).
 */
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "nonlinear/nlZelvio.h"

namespace {

std::once_flag gOnce;
qvrx::ZelvioApi gApi;
bool gLoaded = false;
std::string gWhy;

/* The directory of the file this function was loaded from, "" when the
 * loader cannot tell. */
std::string ownDirectory()
{
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(reinterpret_cast<void *>(&ownDirectory), &info) == 0 || info.dli_fname == nullptr) return "";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void load()
{
    /* A test of the fallback makes the library absent through this
     * variable; it can only take the local solver away, never name another
     * file. */
    if (const char *off = std::getenv("QVRX_TEST_NOZELVIO"); off != nullptr && off[0] != '\0' && off[0] != '0') {
        gWhy = "it is switched off for this process (QVRX_TEST_NOZELVIO)";
        return;
    }
    const std::string dir = ownDirectory();
    if (dir.empty()) {
        gWhy = "the directory of libqvrx is not known";
        return;
    }
    void *handle = nullptr;
    std::string tried;
    for (const char *name : {"libzelvio1310.so." QVRX_STRINGIFY(ZLV_VERSION_MAJOR), "libzelvio1310.so"}) {
        const std::string path = dir + "/" + name;
        dlerror();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            gApi.path = path;
            break;
        }
        const char *e = dlerror();
        if (!tried.empty()) tried += "; ";
        tried += e != nullptr ? e : path + ": cannot be loaded";
    }
    if (handle == nullptr) {
        gWhy = tried;
        return;
    }
    bool complete = true;
#define QVRX_ZELVIO_RESOLVE(name)                                                                                  \
    gApi.name = reinterpret_cast<decltype(gApi.name)>(dlsym(handle, #name));                                       \
    if (gApi.name == nullptr && complete) {                                                                        \
        complete = false;                                                                                          \
        gWhy = gApi.path + " lacks " #name;                                                                        \
    }
    QVRX_ZELVIO_FUNCTIONS(QVRX_ZELVIO_RESOLVE)
#undef QVRX_ZELVIO_RESOLVE
    if (!complete) {
        dlclose(handle);
        return;
    }
    char release[64] = "";
    if (gApi.ZV_get_release(static_cast<int>(sizeof release), release) != 0) release[0] = '\0';
    release[sizeof release - 1] = '\0';
    gApi.release = release;
    /* The table is typed by the header of this major release. */
    const std::string want = "Zelvio " QVRX_STRINGIFY(ZLV_VERSION_MAJOR) ".";
    if (gApi.release.compare(0, want.size(), want) != 0) {
        gWhy = gApi.path + " is release \"" + gApi.release + "\", not " QVRX_STRINGIFY(ZLV_VERSION_MAJOR);
        dlclose(handle);
        return;
    }
    /* Kept for the life of the process: its threads and the callbacks it
     * holds must never outlive its code. */
    gLoaded = true;
}

} // namespace

namespace qvrx {

const ZelvioApi *zelvio(std::string &why)
{
    std::call_once(gOnce, load);
    if (!gLoaded) {
        why = gWhy;
        return nullptr;
    }
    return &gApi;
}

} // namespace qvrx
