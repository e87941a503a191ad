NAME          SOSWEIGHTS
ROWS
 N  obj
 L  c1
COLUMNS
    x0        obj                 -1   c1                   1
    x1        obj                 -2   c1                   1
    x2        obj                 -3   c1                   1
    x3        obj                 -1   c1                   1
RHS
    rhs       c1                  10
BOUNDS
 UP BOUND     x0                  4
 UP BOUND     x1                  4
 UP BOUND     x2                  4
 UP BOUND     x3                  4
SOS
 S1 set1
    x0
    x1
    x2
 S2 set2
    x2                            20
    x3                            40
ENDATA
