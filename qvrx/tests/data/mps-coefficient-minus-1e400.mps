NAME          COEF1E400
ROWS
 N  COST
 L  LIM1
COLUMNS
    X1        COST         1.0   LIM1         -1e400
    X2        COST         2.0   LIM1         1.0
RHS
    RHS       LIM1         4.0
ENDATA
