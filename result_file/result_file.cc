#include "result_file/result_file.h"

int32_t read_result_file(std::FILE*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t read_index_field(std::FILE*, int32_t*, const char*) { return 0; }
