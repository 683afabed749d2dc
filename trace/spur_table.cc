#include "trace/trace.h"

void extract_spurs() {}
