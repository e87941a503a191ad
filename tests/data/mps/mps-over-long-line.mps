NAME          LONGLINE
ROWS
 N  COST
COLUMNS
    X         COST      1                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        
ENDATA
