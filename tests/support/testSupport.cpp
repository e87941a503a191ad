#include "testSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

int CapturedOutput::callback(const char *message, void *userData)
{
    auto *out = static_cast<CapturedOutput *>(userData);
    out->text += message;
    out->messages.emplace_back(message);
    return 0;
}

ZLV_context *newCapturingContext(CapturedOutput *out)
{
    return ZLV_new_puts(&CapturedOutput::callback, out);
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "zlvtest-XXXXXX").string();
    char *made = mkdtemp(tmpl.data());
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
template <class T>
T *dataOrNull(std::vector<T> &v) { return v.empty() ? nullptr : v.data(); }
} // namespace

int Hs71Problem::load(ZLV_context *ctx)
{
    return ZLV_init_problem(ctx, n, objGoal, objType, dataOrNull(xLo), dataOrNull(xUp), m,
                            dataOrNull(cType), dataOrNull(cLo), dataOrNull(cUp), nnzJ,
                            dataOrNull(jacVars), dataOrNull(jacCons), nnzH, dataOrNull(hessRows),
                            dataOrNull(hessCols), dataOrNull(x0), nullptr);
}
