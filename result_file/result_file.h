// Reader of the measurement system's binary result file (".RES").
//
// FORMAT (to be documented in full by the reader's implementation)
#ifndef PNXFER_RESULT_FILE_RESULT_FILE_H_
#define PNXFER_RESULT_FILE_RESULT_FILE_H_

#include <cstdint>
#include <cstdio>

// Reads the whole result file from `stream` (opened "rb", at its start) into
// the conversion store and hands the four segment indices back.  Returns 1
// on success; 0 after printing one "Error: ..." message on standard error.
int32_t read_result_file(std::FILE* stream, int32_t* ff1, int32_t* ff2,
                         int32_t* rf1, int32_t* rf2);

// Reads one signed 16-bit little-endian index field.  Returns 1 and stores
// the value; on a short read prints "Error: unexpected EOF reading <name>"
// and returns 0, leaving *value unchanged.
int32_t read_index_field(std::FILE* stream, int32_t* value, const char* name);

#endif  // PNXFER_RESULT_FILE_RESULT_FILE_H_
