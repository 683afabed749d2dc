#include "phase_noise_file/phase_noise_file.h"

int32_t write_phase_noise_file(const char*, const char*) { return 0; }
int32_t write_phase_noise_text(std::FILE*, const char*, const char*) { return 0; }
int32_t normalize_year(int32_t year) { return year; }
void format_spur_label(double, char (&label)[SPUR_LABEL_CHARS]) { label[0] = 0; }
