// Reader of the measurement system's binary result file (".RES").
//
// FORMAT
//
// The file has no magic number, version, length or checksum.  Fields follow
// one another with no gaps and no alignment; offsets count bytes from the
// start of the file.  Encodings, independent of the host's byte order:
//   i16   two bytes, low byte first, two's complement (FF FF = -1,
//         D0 07 = 2000); sign-extended where the destination is 32 bits
//   u8    one unsigned byte, 0..255, widened to a 32-bit signed integer
//   f64   IEEE 754 binary64, eight bytes, least significant byte first,
//         taken bit for bit (zeros, infinities and NaNs pass)
//   text  8-bit characters copied unchanged, no terminator in the file
//
// Fixed part, 111 bytes:
//   offset size  enc   field                         message name
//        0    2  i16   start time: year              "start time"
//        2    5  u8    start time: month, day, hour, minute, second
//        7    2  i16   stop time: year               "stop time"
//        9    5  u8    stop time: month, day, hour, minute, second
//       14    8  f64   carrier frequency, Hz         "carrier"
//       22   81  text  measurement title             "title"
//      103    2  i16   ff1, first FFT segment        "ff1"
//      105    2  i16   ff2, last FFT segment         "ff2"
//      107    2  i16   rf1, first RF segment         "rf1"
//      109    2  i16   rf2, last RF segment          "rf2"
//
// Limits on the indices: ff1 and ff2 must be below 15 (MAX_FFT_SEGMENTS),
// rf1 and rf2 below 10 (MAX_RF_SEGMENTS); there is no lower bound.  A
// negative first index, or a last index below the first, means no rows of
// that kind.  With
//   F = ff2 - ff1 + 1 when ff1 >= 0 and ff2 >= ff1, else 0    (0..15)
//   R = rf2 - rf1 + 1 when rf1 >= 0 and rf2 >= rf1, else 0    (0..10)
//   T = 111 + 802 * F + 2002 * R
// the variable part is:
//   offset          size      content                         message name
//   111             802 * F   FFT rows ff1..ff2, 401 i16 each  "FFT plot data"
//   111 + 802 * F   2002 * R  RF rows rf1..rf2, 1001 i16 each  "RF plot data"
//   T               480       15 FFT tags, 4 f64 each: first_bin, last_bin,
//                             start_hz, stop_hz                "FFT tags"
//   T + 480         400       10 RF tags, 5 f64 each: the same
//                             four, then extra                 "RF tags"
//   T + 880         2         i16 "RFA bins used"              "RFA bins used"
//   T + 882         6         extension head, not interpreted  (optional)
//   T + 888         400       50 f64 extension values; value 14, at T + 1000,
//                             is the offset limit when 0 < v < 1e30
//   T + 1288        any       never read
// File row r goes to row r of the store (never packed from row 0); the
// other rows stay zero.  All 15 + 10 tags are always present and stored.
//
// File length L and outcome:
//   0..6 "start time", 7..13 "stop time", 14..21 "carrier", 22..102 "title",
//   103..104 "ff1", 105..106 "ff2", 107..108 "rf1", 109..110 "rf2";
//   111 or more with an index out of range: the range message, whatever
//   follows (nothing after offset 110 is read);
//   111..111+802F-1 "FFT plot data", 111+802F..T-1 "RF plot data",
//   T..T+479 "FFT tags", T+480..T+879 "RF tags", T+880..T+881 "RFA bins used";
//   T+882..T+1287 success without offset limit (extension absent or cut);
//   T+1288 or more success, offset limit from extension value 14.
// A complete file has 993 to 33043 bytes, or 1399 to 33449 with the
// extension block.  A read error counts as the end of the file.
#ifndef PNXFER_RESULT_FILE_RESULT_FILE_H_
#define PNXFER_RESULT_FILE_RESULT_FILE_H_

#include <cstdint>
#include <cstdio>

#include "driver/conversion_store.h"

// Reads the whole result file from `stream` (opened "rb", at its start) into
// `store` (the conversion store of the process unless a caller running
// several conversions at once gives one of its own) and hands the four segment indices back.  Returns 1
// on success; 0 after printing one message on standard error:
//   "Error: unexpected EOF reading <name>\n" for a field cut short, or
//   "Error: segment indices out of range (ff=<ff1>..<ff2>, rf=<rf1>..<rf2>)\n".
// After a failure the store holds whatever was read up to that point.  The
// stream is left open.
int32_t read_result_file(std::FILE* stream, int32_t* ff1, int32_t* ff2,
                         int32_t* rf1, int32_t* rf2,
                         ConversionStore& store = conversion_store);

// Reads one signed 16-bit little-endian index field.  Returns 1 and stores
// the sign-extended value; on a short read prints
// "Error: unexpected EOF reading <name>\n" and returns 0, leaving *value
// unchanged.
int32_t read_index_field(std::FILE* stream, int32_t* value, const char* name);

#endif  // PNXFER_RESULT_FILE_RESULT_FILE_H_
