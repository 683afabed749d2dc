#include "trace/trace.h"

void fill_spur_gaps(TraceSegment&) {}
