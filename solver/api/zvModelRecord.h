/* zvModelRecord.h -- the modelling API's record of one instance (defined in zvModel.h). */
#include "api/zvModel.h"
