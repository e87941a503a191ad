NAME          NOFINALNL
ROWS
 N  COST
 L  LIM
COLUMNS
    X         COST      1.5       LIM       2
RHS
    RHS       LIM       4