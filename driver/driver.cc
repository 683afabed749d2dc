#include "driver/driver.h"

int run_pnxfer(int, char**) { return 1; }
