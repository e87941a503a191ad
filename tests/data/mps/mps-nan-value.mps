NAME          NANVALUE
ROWS
 N  COST
 L  LIM
COLUMNS
    X         COST      1         LIM       nan
RHS
    RHS       LIM       4
ENDATA
