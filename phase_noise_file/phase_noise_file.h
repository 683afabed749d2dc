// Writer of the phase-noise text file (".NRV").
#ifndef PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_H_
#define PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/conversion_store.h"

// Every text here is made from `store`: the conversion store of the
// process unless a caller running several conversions at once gives one of
// its own.

// Writes the whole phase-noise file for the conversion store to
// `output_path`.  Returns 1 once it has been written and closed; 0 after
// printing one "Error: ..." message on standard error.
int32_t write_phase_noise_file(const char* output_path, const char* input_path,
                               const ConversionStore& store = conversion_store);

// Writes the whole phase-noise text to an open stream and flushes it.
// Returns 1 when every write and the flush succeeded, else 0; prints
// nothing.  Used by write_phase_noise_file, the fuzz target and the
// benchmarks.
int32_t write_phase_noise_text(std::FILE* stream, const char* output_path,
                               const char* input_path,
                               const ConversionStore& store = conversion_store);

// Receives the text in blocks of up to 64 KiB, in order; returns 1 to go
// on, anything else to stop (nothing more is handed over).
using TextSink = int32_t (*)(void* context, const char* bytes, std::size_t length);

// Formats the whole phase-noise text and hands it to `sink`.  Returns 1 when
// every block was taken, else 0; prints nothing.
int32_t write_phase_noise_text_to(TextSink sink, void* context,
                                  const char* output_path, const char* input_path,
                                  const ConversionStore& store = conversion_store);

// Formats the start of that text alone, the preamble and the settings
// records (up to the blank line before the first stage), the same bytes,
// and hands it to `sink`: the settings of a store without formatting its
// points.  Returns 1 when every block was taken, else 0; prints nothing.
int32_t write_phase_noise_settings_to(TextSink sink, void* context,
                                      const char* output_path, const char* input_path,
                                      const ConversionStore& store = conversion_store);

// A stored year as a full year: 0..79 -> 2000s, 80..199 -> 1900s, others
// unchanged.
int32_t normalize_year(int32_t year);

// Capacity of a spur label, terminator included.
constexpr int SPUR_LABEL_CHARS = 32;

// The offset rounded to three significant digits, for a spur chart.
void format_spur_label(double offset_hz, char (&label)[SPUR_LABEL_CHARS]);

#endif  // PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_H_
