// Decoding of the result file's little-endian fields from raw bytes.
//
// Every value is assembled from its bytes with shifts, so the result is the
// same on any host byte order, and the bytes may sit at any address: nothing
// is read through a wider pointer.
#ifndef PNXFER_RESULT_FILE_LITTLE_ENDIAN_H_
#define PNXFER_RESULT_FILE_LITTLE_ENDIAN_H_

#include <cstdint>
#include <cstring>

// One unsigned byte, 0 to 255.
inline int32_t load_u8(const unsigned char* bytes) {
  return static_cast<int32_t>(bytes[0]);
}

// A two's-complement 16-bit integer, low byte first.  The bytes FF FF give
// -1, the bytes D0 07 give 2000.
inline int16_t load_i16(const unsigned char* bytes) {
  const int32_t u = static_cast<int32_t>(bytes[0]) |
                    (static_cast<int32_t>(bytes[1]) << 8);
  // Flipping the sign bit and subtracting it again maps 0..65535 onto
  // -32768..32767 exactly, without a branch; the result always fits.
  return static_cast<int16_t>((u ^ 0x8000) - 0x8000);
}

// An IEEE 754 binary64 value, least significant byte first, taken bit for
// bit (zeros, infinities and NaN payloads pass unchanged).
inline double load_f64(const unsigned char* bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

#endif  // PNXFER_RESULT_FILE_LITTLE_ENDIAN_H_
