/* testSupport.h -- helpers shared by the test programs. */
#pragma once

#include <string>
#include <vector>

#include "context/zlvContext.h"

/* Collects everything an instance prints through its print callback. */
struct CapturedOutput {
    std::string text;
    std::vector<std::string> messages;
    static int callback(const char *message, void *userData);
};

/* A fresh instance whose print callback appends to `out`. */
ZLV_context *newCapturingContext(CapturedOutput *out);

/* A fresh temporary directory, removed with its files by the destructor. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

/* Whole contents of a file ("" when it cannot be read). */
std::string readFile(const std::string &path);
