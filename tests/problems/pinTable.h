/* pinTable.h -- the files of tests/problems/pins: one file per algorithm
 * (interior_direct.txt, interior_cg.txt, active_set.txt, sqp.txt), one row
 * per pinned solve:
 *
 *     # problem; options; iterations; objective
 *     hs071; -; 9; 17.014017289
 *     minsurf@10000; bar_murule=adaptive hessopt=1; 14; 1.4012345678
 *     afiro.mps; -; 11; -464.7531429
 *
 * problem: a name of the collection, "kind@n" for a scalable problem, or a
 * file of the table of clp's optima; options: "-" or NAME=VALUE words (the
 * algorithm comes from the file's name); the iteration count must then be
 * met exactly and the objective to 1e-8 relative. '#' starts a comment. */
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

struct PinRow {
    int line = 0;
    std::string problem;
    std::vector<std::pair<std::string, std::string>> options;
    int iterations = 0;
    double objective = 0.0;
};

/* false with "line N: why" in *error at the first malformed row. */
bool parsePins(std::istream &in, std::vector<PinRow> *rows, std::string *error);

/* The value of the option algorithm a pin file stands for; nullptr for a
 * file name that names no algorithm. */
const char *algorithmOfPinFile(const std::string &stem);
