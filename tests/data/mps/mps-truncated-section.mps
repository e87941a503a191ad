NAME          TRUNCATED
ROWS
 N  COST
 L  LIM
COLUMNS
    X         COST      1         LIM       2
    Y         COST