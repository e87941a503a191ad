/*
 * zvMPSreader.h -- reading MPS files into a ZV_ model.
 *
 * The reader works in two halves. parseMpsFile() turns the file into an
 * MpsModel, a plain in-memory picture of what the file says (rows, columns,
 * coefficients, right-hand sides, ranges, bounds, integer blocks, quadratic
 * sections), using only bounded reads: no line or field of the file is copied
 * into a fixed buffer. loadMpsModel() then builds the instance from that
 * picture through the public ZV_ model-building calls, in the order the
 * loader has always made them, so a model read from a file behaves exactly
 * like one an application built by hand.
 *
 * A malformed file is not rejected up front: the parser remembers at which
 * step of the load the trouble lies (failStage) and the loader makes every
 * call that comes before it, then prints the message and returns 32. That
 * keeps which status wins, and what is already built, the same as reading
 * the file step by step.
 */
#ifndef ZV_MPS_READER_H
#define ZV_MPS_READER_H

#include <string>
#include <vector>

#include "context/zlvContext.h"

namespace zvmps {

/* Limits of the format; longer lines and fields make the file malformed. */
constexpr size_t kMaxLineLength = 511;
constexpr size_t kMaxFieldLength = 127;

/* Statuses of ZV_load_mps_file (not the API's negative codes). */
constexpr int kStatusNotEmpty = 8;
constexpr int kStatusBuildFailed = 16;
constexpr int kStatusBadFile = 32;

/* Row types as the loader stores them. */
enum RowType { RowE = 0, RowL = 1, RowG = 2, RowN = 3 };

/* The steps of a load, in the order they run; a parse failure is tied to
 * the step that would have read the offending line. */
enum Stage {
    StageNone = 0,
    StageOpen = 2,      /* the file cannot be opened or read */
    StageHeaders = 3,   /* pass over the whole file: headers, line lengths */
    StageObjSense = 4,
    StageRows = 5,
    StageColumns = 6,
    StageRhs = 8,
    StageBounds = 12,
    StageRanges = 13,
    StageQuadObj = 14,
    StageQcMatrix = 15,
};

enum BoundKind { BoundUP, BoundLO, BoundMI, BoundPL, BoundFX, BoundFR, BoundBV, BoundLI, BoundUI };

struct MpsBound {
    int kind;       /* BoundKind */
    int column;     /* -1 when the column is unknown (only as the failing entry) */
    double value;   /* 0 for kinds that take no value */
};

struct MpsRange {
    int row;        /* constraint index */
    double value;
};

/* One quadratic line; a column the file never declared is -1 and its name
 * is kept for the message. */
struct MpsQuadTerm {
    int column1;
    int column2;
    double value;
    std::string unknownName;
};

struct MpsQcBlock {
    int row;                 /* constraint index, -1 when the row is unknown */
    std::vector<MpsQuadTerm> terms;
};

struct MpsModel {
    int maximize = 0;                   /* OBJSENSE read MAX or MAXIMIZE */
    bool hasObjSense = false;

    bool hasObjRow = false;             /* an N row serves as the objective */
    std::string objRowName;

    /* Constraints in file order (every row except the objective row). */
    std::vector<std::string> rowNames;
    std::vector<int> rowTypes;          /* RowType */
    std::vector<double> rhs;            /* 0 unless RHS gave a value */
    std::vector<double> objRhs;         /* RHS values given on the objective row, in order */

    /* Variables in order of appearance in COLUMNS. */
    std::vector<std::string> colNames;
    std::vector<char> colInteger;       /* first line inside an 'INTORG' block */

    /* Constraint terms (row -1: a row the file never declared) and objective terms. */
    std::vector<int> conRows;
    std::vector<int> conCols;
    std::vector<double> conVals;
    std::vector<int> objCols;
    std::vector<double> objVals;

    std::vector<MpsBound> bounds;
    std::vector<MpsRange> ranges;
    bool hasRanges = false;
    std::vector<MpsQuadTerm> quadObj;
    bool hasQuadObj = false;
    std::vector<MpsQcBlock> qcBlocks;

    /* Where the read fails (StageNone when it does not) and what to print. */
    int failStage = StageNone;
    std::string failMessage;
    /* BOUNDS naming an unknown column: the last bound is applied with index
     * -1 before the failure is reported. */
    bool failAppliesLastBound = false;
};

/* Reads and parses the file; always returns, whatever the file holds. The
 * result is 0, or 32 when the file cannot be read or is malformed (then
 * model.failStage and model.failMessage say where and why). */
int parseMpsFile(const char *filename, MpsModel &model);

/* Parses text already in memory (the same rules; used for files and tests). */
int parseMpsText(const std::string &text, MpsModel &model);

/* Builds the model into an empty instance with the ZV_ calls; 0, 16 when a
 * call failed, 32 when the parse failed at a later step. */
int loadMpsModel(ZLV_context *ctx, const MpsModel &model);

} // namespace zvmps

#endif /* ZV_MPS_READER_H */
