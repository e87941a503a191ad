NAME          HUGEVALUE
ROWS
 N  COST
 L  LIM
COLUMNS
    X         COST      1         LIM       1
RHS
    RHS       LIM       1e999
ENDATA
