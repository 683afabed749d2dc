#include "phase_noise_file/number_format.h"

int format_exponent(char*, double, int) { return 0; }
int format_general(char*, double, int, bool) { return 0; }
int format_fixed(char*, double, int) { return 0; }
