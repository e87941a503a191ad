* The objective row is COST; a constraint is called OBJ. Other names look
* special (comment and marker characters, section keywords) but are fields
* like any other.
NAME          CONOBJ
ROWS
 N  COST
 L  OBJ
 G  $cap
 E  *
 L  'INTORG'
COLUMNS
    'MARKER'  COST      1         OBJ       2
    'MARKER'  $cap      1         *         1
    MARKER    'MARKER'                 'INTORG'
    #x        COST      -3        OBJ       1
    #x        'INTORG'  4
    MARKER    'MARKER'                 'INTEND'
    ENDATA    COST      0.5       $cap      -1
    ENDATA    *         2         'INTORG'  1
RHS
    RHS       OBJ       10        $cap      -4
    RHS       *         3         COST      -1.5
    RHS       'INTORG'  8
RANGES
    RNG       OBJ       6
BOUNDS
 UP BND       'MARKER'  5
 UP BND       #x        7
 MI BND       ENDATA
 UP BND       ENDATA    2
QUADOBJ
    'MARKER'  'MARKER'  2
    'MARKER'  ENDATA    -1
ENDATA
