#include "display/keys.h"

int plot = 1;
int ex = 0;
