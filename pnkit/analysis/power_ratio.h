// The power ratio of a level in dB, 10^(L/10), with the same bits on every
// platform.
//
// The C libraries' exp differ in the last bit of some results (glibc's and
// the Windows runtime's do), and exp(L * ln(10) / 10) adds the rounding of
// the product, up to ten units in the last place at -100 dB.  The tables
// pnkit writes with 17 significant digits (csv --as) must read the same
// everywhere, so the ratio is worked out here from additions and
// multiplications alone, which IEEE 754 rounds alike on every machine
// (the build contracts none of them into fused multiply-adds):
// L * ln(10) / 10 and its reduction by multiples of ln 2 in double-double
// arithmetic (about 100 bits), exp of the rest by its Taylor series in
// double-double, one rounding to a double at the end and the power of two
// put in by multiplication.  So the result is 10^(L/10) correctly rounded
// but for levels within about 2^-40 of a halfway case, and the same bits
// on Linux and Windows whatever.
#ifndef PNKIT_ANALYSIS_POWER_RATIO_H_
#define PNKIT_ANALYSIS_POWER_RATIO_H_

namespace pnkit {

// 10^(level_db / 10): +inf above about 3082.55 dB, 0 below about -3233
// dB (through the subnormals), NaN for NaN.
double power_ratio_from_db(double level_db);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_POWER_RATIO_H_
