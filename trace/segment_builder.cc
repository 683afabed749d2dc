#include "trace/trace.h"

void build_segment(const SegmentTag&, const int16_t*, int32_t) {}
