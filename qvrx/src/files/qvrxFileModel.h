/*
 * qvrxFileModel.h -- a problem as a file holds it, between the problem
 * store and the text of an MPS or LP file: the readers fill one from a
 * stream, the writers write one to a stream.
 *
 * Columns keep their order in both formats. Column types are the store's
 * letters; a semi-continuous ('S') or semi-integer ('R') column has lower
 * bound 0 and its threshold in limit (x = 0 or limit <= x <= ub).
 *
 * The matrix comes in one of two forms: a list of entries per column
 * (columns: the LP reader, and the writers' input), or packed (the MPS
 * reader, whose columns arrive whole): column j's entries at start[j] ..
 * start[j + 1] - 1 of index and value, columns then empty. Either form
 * may name a row twice in a column; the load sums such entries.
 */
#ifndef QVRX_FILEMODEL_H
#define QVRX_FILEMODEL_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/qvrxStoreState.h"

namespace qvrx {

struct Call;

struct FileModel {
    std::string name;
    int objSense = 1;          /* -1 when the file asks to maximise */
    double objStored = 0.0;    /* the store's column -1: the negated constant */
    std::vector<std::string> rowNames, colNames, setNames;
    std::vector<char> rowType; /* 'L', 'G', 'E', 'R', 'N' */
    std::vector<double> rhs, range;
    std::vector<double> obj, lb, ub, limit;
    std::vector<char> colType;
    std::vector<std::vector<std::pair<int, double>>> columns; /* (row, coefficient) per column */
    std::vector<int64_t> start; /* packed: n + 1 starts, else empty */
    std::vector<int> index;
    std::vector<double> value;
    std::vector<SosSet> sets;
    QuadMap qobj;

    int addColumn(const std::string &colName);
    int addRow(const std::string &rowName, char type);
};

/* A reader's verdict: empty when the text was read, else why not (with
 * the line it stopped at). */
using ReadError = std::string;

ReadError readMps(std::istream &in, FileModel &f);
/* Writes f; names the format cannot hold were replaced by the caller. */
void writeMps(std::ostream &out, const FileModel &f);
ReadError readLp(std::istream &in, FileModel &f);
void writeLp(std::ostream &out, const FileModel &f);

/* Replaces the problem with f (which it takes apart); the problem is
 * unchanged when f is refused. */
int installModel(const Call &c, FileModel &f);
/* The problem as the MPS writer gives it, for the save file. */
int problemText(const Call &c, std::ostream &out);

/* The save file's text: the problem (MPS text), its names, sense,
 * controls and basis; restoreText checks it all before the problem changes
 * and takes the controls over only when asked. path names the file in
 * messages. */
int saveText(const Call &c, std::ostream &out);
int restoreText(const Call &c, std::istream &in, const std::string &path, bool controls);
/* A text of any bytes as "<length> <bytes>" and a line end; the reader
 * refuses one longer than limit. */
void writeText(std::ostream &out, const std::string &s);
bool readText(std::istream &in, std::string &s, size_t limit);
/* The next word is word. */
bool expect(std::istream &in, const char *word);

/* A solution's text file (".slx"): "NAME name", " C column value" per
 * column, "ENDATA". */
std::string slxText(const Call &c, const std::vector<double> &x);

/* Whether every name can stand in a file of the format as it is. */
bool mpsName(const std::string &name);
bool lpName(const std::string &name);

/* A number as the writers print it: exact, infinities as +-1e+30. */
std::string numberText(double v);
/* A token as a number (inf and infinity included); false when it is none. */
bool parseNumber(std::string_view token, double &v);

} // namespace qvrx

#endif
