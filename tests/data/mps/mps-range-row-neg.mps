* Negative ranges: E row -> [rhs+R, rhs], L row -> [rhs-|R|, rhs], G row -> [rhs, rhs+|R|].
NAME          RANGENEG
ROWS
 N  COST
 E  EQ
 L  LE
 G  GE
COLUMNS
    X         COST      1         EQ        1
    X         LE        1         GE        1
RHS
    RHS       EQ        3         LE        3
    RHS       GE        3
RANGES
    RNG       EQ        -2        LE        -2
    RNG       GE        -2
ENDATA
