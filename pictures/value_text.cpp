#include "pictures/value_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/figures.h"
#include "report/decimal.h"

namespace klreport {
namespace {

// The powers of ten a double holds exactly.
constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExact = 22;

// The doubles nearest the decades from 10^kLowDecade on; below 1 they are not
// the decades themselves, which the margins below allow for.
constexpr int kLowDecade = -24;
constexpr double kDecade[] = {1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12,
                              1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
                              1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,
                              1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24};
// Binary exponents whose decades (and the next) the table holds.
constexpr int kMaxBinaryExponent = 70;

// A number closer than this, relatively, to a decade has its decade from
// log10, whose error is far below it.
constexpr double kDecadeMargin = 1e-12;

// The figures: three of the value, two of its uncertainty.
constexpr int kFigures = 3;
constexpr int kFixedDecimals = 17;

constexpr char kPlusMinus[] = " \xC2\xB1 ";
constexpr char kPlusMinusBelow[] = " \xC2\xB1 &lt;";

int binary_exponent(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return static_cast<int>((bits >> 52) & 0x7FF) - 1023;
}

// v * 10^decimals (decimals 0 .. kMaxExact) rounded to an integer, ties to
// even as the fixed notation rounds the exact value; false where the
// product's rounding error could reach the tie, or it is no exact integer.
bool scaled_round(double v, int decimals, std::uint64_t* n) {
  const double x = v * kExact[decimals];
  if (!(x < 4503599627370496.0)) return false;  // 2^52
  const auto whole = static_cast<std::uint64_t>(x);
  const double fraction = x - static_cast<double>(whole);
  // The product is within x * 2^-53 of the exact one.
  if (std::fabs(fraction - 0.5) <= x * 0x1p-50 + 1e-12) return false;
  *n = whole + static_cast<std::uint64_t>(fraction > 0.5);
  return true;
}

// `n` with a point before its last `decimals` digits, zeros before them as
// needed: the fixed notation of n / 10^decimals.
char* put_fixed_digits(char* o, std::uint64_t n, int decimals) {
  const auto places = static_cast<std::size_t>(decimals);
  const std::size_t digits = digit_count(n);
  if (digits <= places) {
    *o++ = '0';
    *o++ = '.';
    // At most 16 zeros (17 places), written at once.
    std::memcpy(o, "0000000000000000", 16);
    o += places - digits;
    put_digits(o, n, digits);
    return o + digits;
  }
  put_digits(o, n, digits);
  if (places == 0) return o + digits;
  const std::size_t whole = digits - places;
  std::memmove(o + whole + 1, o + whole, places);
  o[whole] = '.';
  return o + digits + 1;
}

template <std::size_t N>
char* put_literal(char* o, const char (&text)[N]) {
  std::memcpy(o, text, N - 1);
  return o + N - 1;
}

// The decade of v > 0 where the table holds it and v keeps clear of its
// ends; false otherwise.
bool clear_decade(double v, int* decade) {
  const int e2 = binary_exponent(v);
  if (e2 < -kMaxBinaryExponent || e2 > kMaxBinaryExponent) return false;
  // floor(e2 * log10 2), exact for these exponents; v's decade is it or the next.
  int k = (e2 * 30103 + 100000 * 100) / 100000 - 100;
  const double* at = kDecade - kLowDecade;
  k += static_cast<int>(v >= at[k + 1]);
  if (v < at[k] * (1 + kDecadeMargin) || v > at[k + 1] * (1 - kDecadeMargin)) return false;
  *decade = k;
  return true;
}

// The place of the last figure (figures_place) where it is certain and
// the fixed notation can show it; false otherwise.
bool clear_place(double value, double sigma, int* place) {
  // A value of 0 shows its units, whatever its uncertainty.
  if (value == 0 && !std::signbit(value)) {
    *place = 0;
    return true;
  }
  int top = 0;
  if (!(value > 0) || !clear_decade(value, &top)) return false;
  // The three figures carry into the next decade from 999.5 of them on,
  // where figures_place's own rounding decides: it is left to it.
  const int shift = kFigures - 1 - top;
  if (shift > kMaxExact || -shift > kMaxExact) return false;
  const double figures = shift >= 0 ? value * kExact[shift] : value / kExact[-shift];
  if (figures > 999.5 - 1e-6) return false;
  int p = top - (kFigures - 1);
  if (sigma > 0) {
    int s = 0;
    if (!std::isfinite(sigma) || !clear_decade(sigma, &s)) return false;
    // Sigma's second figure, where coarser, but not beyond the value's first.
    const int coarse = s - 1;
    if (coarse > p) p = coarse < top ? coarse : top;
  }
  if (p > kMaxExact || -p > kFixedDecimals) return false;
  *place = p;
  return true;
}

// The uncertainty to `decimals` places, or "&lt;" and the last place's unit
// where it rounds to none there; false where that is not certain.
char* put_sigma(char* o, double sigma, int decimals) {
  const double x = sigma * kExact[decimals];
  if (std::fabs(x - 0.5) <= 1e-9) return nullptr;
  if (x < 0.5) {
    o = put_literal(o, kPlusMinusBelow);
    return put_fixed_digits(o, 1, decimals);
  }
  std::uint64_t n = 0;
  if (!scaled_round(sigma, decimals, &n)) return nullptr;
  o = put_literal(o, kPlusMinus);
  return put_fixed_digits(o, n, decimals);
}

// A whole number of units of the place (0 .. kMaxExact), as figures_place's
// caller rounds it, by the same operations: the integer they give.
bool whole_units(double v, double unit, std::uint64_t* n) {
  const double whole = std::round(v / unit) * unit;
  if (!(whole < 18446744073709551616.0)) return false;  // 2^64
  *n = static_cast<std::uint64_t>(whole);
  return true;
}

// Value and uncertainty to a place of tens or more: whole units of it.
char* put_whole(char* o, double value, double sigma, int place) {
  const double unit = kExact[place];
  std::uint64_t n = 0;
  if (!whole_units(value, unit, &n)) return nullptr;
  o = put_decimal(o, n);
  if (!(sigma > 0)) return o;
  if (!whole_units(sigma, unit, &n)) return nullptr;
  if (n == 0) {
    o = put_literal(o, kPlusMinusBelow);
    return put_decimal(o, static_cast<std::uint64_t>(unit));
  }
  o = put_literal(o, kPlusMinus);
  return put_decimal(o, n);
}

char* put_by_integers(char* o, double value, double sigma) {
  int place = 0;
  if (!clear_place(value, sigma, &place)) return nullptr;
  if (place >= 0) return put_whole(o, value, sigma, place);
  std::uint64_t n = 0;
  if (!scaled_round(value, -place, &n)) return nullptr;
  char* end = put_fixed_digits(o, n, -place);
  return sigma > 0 ? put_sigma(end, sigma, -place) : end;
}

}  // namespace

int decade_of(double v) {
  int k = 0;
  return clear_decade(v, &k) ? k : static_cast<int>(std::floor(std::log10(v)));
}

char* put_value_text(char* o, double value, double sigma) {
  char* end = put_by_integers(o, value, sigma);
  return end != nullptr ? end : put_value_text_by_libm(o, value, sigma);
}

char* put_value_text_by_libm(char* o, double value, double sigma) {
  const int place = figures_place(value, sigma);
  const double unit = std::pow(10.0, place);
  const int decimals = place >= 0 ? 0 : -place > kFixedDecimals ? kFixedDecimals : -place;
  o = put_fixed(o, place >= 0 ? std::round(value / unit) * unit : value, decimals);
  if (!(sigma > 0)) return o;
  // An uncertainty below half the last figure shown would read as none.
  const bool tiny = std::round(sigma / unit) == 0;
  o = tiny ? put_literal(o, kPlusMinusBelow) : put_literal(o, kPlusMinus);
  return put_fixed(o, tiny ? unit : place >= 0 ? std::round(sigma / unit) * unit : sigma, decimals);
}

}  // namespace klreport
