#include "formats/shortest_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "report/decimal.h"

namespace klreport {
namespace {

// A decimal of positive value `digits` × 10^`exponent`.
struct decimal_s {
  std::uint64_t digits;
  int exponent;
};

constexpr std::uint64_t kPowersOfTen[20] = {1ULL,
                                            10ULL,
                                            100ULL,
                                            1000ULL,
                                            10000ULL,
                                            100000ULL,
                                            1000000ULL,
                                            10000000ULL,
                                            100000000ULL,
                                            1000000000ULL,
                                            10000000000ULL,
                                            100000000000ULL,
                                            1000000000000ULL,
                                            10000000000000ULL,
                                            100000000000000ULL,
                                            1000000000000000ULL,
                                            10000000000000000ULL,
                                            100000000000000000ULL,
                                            1000000000000000000ULL,
                                            10000000000000000000ULL};

float parse(const char* text, float) { return std::strtof(text, nullptr); }
double parse(const char* text, double) { return std::strtod(text, nullptr); }

// The nearest float or double to the decimal: the text has no radix
// character, so the locale does not matter.
template <typename T>
T value_of(decimal_s d) {
  char text[40];
  std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(d.digits), d.exponent);
  return parse(text, T{});
}

// `v` (> 0) correctly rounded to `precision` significant digits: the digits
// of "%.*e" without its radix character, whatever the locale makes it.
decimal_s rounded(double v, int precision) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", precision - 1, v);
  decimal_s d{0, 0};
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits = d.digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  d.exponent = std::atoi(p + 1) - (precision - 1);
  return d;
}

// A decimal of `precision` digits that reads back to `v`: the nearest one,
// or, next to a power of two, where the gap below `v` is half the gap above
// and the nearest can fall just outside, its neighbour on the other side.
template <typename T>
bool reads_back_at(T v, int precision, bool power_of_two, decimal_s* found) {
  const decimal_s nearest = rounded(static_cast<double>(v), precision);
  const T back = value_of<T>(nearest);
  if (back == v) {
    *found = nearest;
    return true;
  }
  if (!power_of_two) return false;
  const std::uint64_t lowest = kPowersOfTen[precision - 1];
  const std::uint64_t highest = kPowersOfTen[precision] - 1;
  decimal_s other = nearest;
  if (back < v) {
    other = nearest.digits == highest ? decimal_s{lowest, nearest.exponent + 1}
                                      : decimal_s{nearest.digits + 1, nearest.exponent};
  } else {
    other = nearest.digits == lowest ? decimal_s{highest, nearest.exponent - 1}
                                     : decimal_s{nearest.digits - 1, nearest.exponent};
  }
  if (value_of<T>(other) != v) return false;
  *found = other;
  return true;
}

// The fewest digits that read back to `v` (> 0), by trying digit counts.
// Away from powers of two a decimal that reads back stays so with more
// digits, so the count is searched by halving; next to one, digit by digit.
template <typename T>
decimal_s shortest_by_printf(T v) {
  int binary_exponent = 0;
  const bool power_of_two = std::frexp(v, &binary_exponent) == T{0.5};
  decimal_s best{0, 0};
  const int most = std::numeric_limits<T>::max_digits10;
  if (power_of_two) {
    // max_digits10 digits always read back where strtod rounds correctly;
    // a C library that does not must not keep the search going.
    for (int p = 1; p < most; ++p) {
      if (reads_back_at(v, p, true, &best)) return best;
    }
    return rounded(static_cast<double>(v), most);
  }
  int low = 1;
  int high = most;
  reads_back_at(v, high, false, &best);
  while (low < high) {
    const int mid = (low + high) / 2;
    decimal_s d{0, 0};
    if (reads_back_at(v, mid, false, &d)) {
      high = mid;
      best = d;
    } else {
      low = mid + 1;
    }
  }
  return best;
}

// The decimals that read back to `v`: those strictly between the midpoints
// to its neighbours, low × 2^exponent and high × 2^exponent, and the
// midpoints themselves when `v`'s significand is even (a tie rounds to it).
// v = mid × 2^exponent.
struct interval_s {
  std::uint64_t low;
  std::uint64_t mid;
  std::uint64_t high;
  int exponent;
  bool with_ends;
};

template <typename T, typename Bits>
interval_s interval_of(T v) {
  constexpr int kFractionBits = std::numeric_limits<T>::digits - 1;
  constexpr int kBias = std::numeric_limits<T>::max_exponent - 1;
  Bits bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint64_t fraction = bits & ((Bits{1} << kFractionBits) - 1);
  const int biased = static_cast<int>(bits >> kFractionBits);
  const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << kFractionBits);
  const int exponent = (biased == 0 ? 1 : biased) - kBias - kFractionBits;
  // Below a power of two the neighbour is half as far away as above.
  const std::uint64_t below = fraction == 0 && biased > 1 ? 1 : 2;
  return {4 * significand - below, 4 * significand, 4 * significand + 2, exponent - 2, significand % 2 == 0};
}

// 128 bits as two halves. wasm32 has no 64 × 64 → 128-bit multiplication
// and makes every 128-bit operation a library call, so there the products are
// made from 32-bit pieces and shifted in halves; where the processor has the
// product, it takes one instruction.
struct u128_s {
  std::uint64_t high;
  std::uint64_t low;
};

#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
u128_s multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ using u128 = unsigned __int128;  // an extension of GCC and Clang
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}
#else
u128_s multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFFU;
  const std::uint64_t a0 = a & kLow32;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & kLow32;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0;
  const std::uint64_t p01 = a0 * b1;
  const std::uint64_t p10 = a1 * b0;
  const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
  return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kLow32)};
}
#endif

// a × scale, the scale itself up to 128 bits; the product fits in 128.
u128_s multiply(std::uint64_t a, u128_s scale) {
  u128_s p = multiply(a, scale.low);
  p.high += a * scale.high;
  return p;
}

// floor(n / 10). Native code multiplies by the reciprocal for a constant
// divisor; WebAssembly divides 64-bit numbers in hardware, slowly, so there
// the reciprocal's product is made from 32-bit pieces.
inline std::uint64_t tenth(std::uint64_t n) {
#if defined(__wasm__)
  return multiply(n, 0xCCCCCCCCCCCCCCCDULL).high >> 3;
#else
  return n / 10;
#endif
}

// floor(n / 100), as two tenths where those are what WebAssembly has.
inline std::uint64_t hundredth(std::uint64_t n) {
#if defined(__wasm__)
  return tenth(tenth(n));
#else
  return n / 100;
#endif
}

// n / 2^binary (1 <= binary <= 63) as a whole part, which fits in 64 bits
// here, and the remaining fraction of 2^binary.
struct fixed_s {
  std::uint64_t whole;
  std::uint64_t fraction;
};

fixed_s divided_by_power_of_two(u128_s n, int binary) {
  return {(n.high << (64 - binary)) | (n.low >> binary), n.low & ((std::uint64_t{1} << binary) - 1)};
}

// The interval × scale / 2^binary as a range of integers [first, last].
struct range_s {
  std::uint64_t first;
  std::uint64_t last;
};

range_s scaled_range(const interval_s& in, u128_s scale, int binary) {
  const fixed_s low = divided_by_power_of_two(multiply(in.low, scale), binary);
  const fixed_s high = divided_by_power_of_two(multiply(in.high, scale), binary);
  range_s r{low.whole + 1, high.whole};
  if (low.fraction == 0 && in.with_ends) --r.first;
  if (high.fraction == 0 && !in.with_ends) --r.last;
  return r;
}

// v × scale / 2^binary divided by `p` and rounded to nearest, a tie to even,
// from the quotient of its whole part, floor(whole / p).
std::uint64_t rounded_quotient(fixed_s v, std::uint64_t quotient, std::uint64_t p, int binary) {
  const std::uint64_t rest = v.whole - quotient * p;  // in units of 1 / p of the quotient
  const std::uint64_t other = p - rest;
  const std::uint64_t half = std::uint64_t{1} << (binary - 1);
  bool up = false;
  bool tie = false;
  if (rest > other) {
    up = true;
  } else if (rest == other) {
    up = v.fraction > 0;
    tie = v.fraction == 0;
  } else if (rest + 1 == other) {
    up = v.fraction > half;
    tie = v.fraction == half;
  }
  if (up || (tie && quotient % 2 == 1)) ++quotient;
  return quotient;
}

// The shortest decimal by integer arithmetic, for the magnitudes of the
// reports' numbers (a float from about 1e-12, a double from about 1e-4, both
// below 2^22): the interval scaled to an integer range of 18 or 19 digits
// for a double, 10 or 11 for a float; the most trailing digits that can go
// while a number of the range is left; of those numbers the nearest to `v`, a
// tie to the even one. False outside those magnitudes.
template <typename T>
bool shortest_by_integers(const interval_s& in, decimal_s* found) {
  const int binary = -in.exponent;  // the interval is in units of 2^-binary
  // The power of ten of v's first digit, or one less: v lies in
  // [2^b, 2^(b+1)), and 78913 / 2^18 is just below log10(2).
  const int b = in.exponent + 63 - __builtin_clzll(in.mid);
  const int first_digit = (b * 78913) >> 18;
  const int k = first_digit - std::numeric_limits<T>::max_digits10;  // the scale of the range
  if (binary < 1 || binary > 63 || -k < 0 || -k > 21) return false;
  const u128_s scale = -k <= 19 ? u128_s{0, kPowersOfTen[-k]} : multiply(kPowersOfTen[19], kPowersOfTen[-k - 19]);
  const range_s r = scaled_range(in, scale, binary);
  if (r.first > r.last) return false;

  // Digits go one at a time while a number of the range is left: the
  // numbers of the range with j digits gone are those from ceil(first / 10^j)
  // to floor(last / 10^j), and each step divides both by 10, a
  // multiplication. The range is a few hundred numbers wide, so it takes two
  // or three steps, where a search over the digit count divides by a
  // variable power of ten. The whole part of v at the scale is divided
  // alongside, for the rounding.
  const fixed_s exact = divided_by_power_of_two(multiply(in.mid, scale), binary);
  std::uint64_t first = r.first;
  std::uint64_t last = r.last;
  std::uint64_t whole = exact.whole;
  int most = 0;
  // A float's range, a few hundred numbers wide, nearly always loses two
  // digits: both in one step, by 100. Ceilings and floors of quotients
  // nest (ceil(ceil(a / 10) / 10) = ceil(a / 100)), so this is the end of
  // two single steps, and where a multiple of 100 is in the range, so is
  // one of 10.
  if (std::numeric_limits<T>::digits <= 24) {
    const std::uint64_t first_hundredth = hundredth(first);
    const std::uint64_t next_first = first_hundredth + (first_hundredth * 100 != first ? 1 : 0);
    const std::uint64_t next_last = hundredth(last);
    if (next_first <= next_last) {
      first = next_first;
      last = next_last;
      whole = hundredth(whole);
      most = 2;
    }
  }
  for (;;) {
    const std::uint64_t first_tenth = tenth(first);
    const std::uint64_t next_first = first_tenth + (first_tenth * 10 != first ? 1 : 0);
    const std::uint64_t next_last = tenth(last);
    if (next_first > next_last) break;
    first = next_first;
    last = next_last;
    whole = tenth(whole);
    ++most;
  }
  std::uint64_t quotient = rounded_quotient(exact, whole, kPowersOfTen[most], binary);
  // The nearest can lie just outside the range, when v is near its end; the
  // range holds a multiple of p, so then the next one inwards is in it.
  if (quotient < first) ++quotient;
  if (quotient > last) --quotient;
  *found = {quotient, k + most};
  return true;
}

// The shortest decimal in one step, away from a power of two, where the
// interval of the decimals that read back is as wide as v's last bit, 2^q.
// At the scale 10^k, k = floor(q × log10(2)), so that 10^k <= 2^q <
// 10^(k+1), that interval holds at least one multiple of 10^k and at most one
// of 10^(k+1). Where it holds one of 10^(k+1), no other decimal is as short;
// otherwise the shortest have v's digits down to 10^k and the nearest of them
// to v is the one (a tie to even). A float of a dose rate or its uncertainty
// has 7 to 9 digits at that scale and nearly always keeps them all (most
// have 8), where the search by the digit count below takes two or three
// steps.
// False where the scale or the powers of two do not fit this (v from about
// 2^-38 for a float or 2^-9 for a double, below 2^24 or 2^53), and next to a
// power of two, where the interval is narrower.
bool shortest_in_one_step(const interval_s& in, decimal_s* found) {
  const int q = in.exponent + 2;  // the interval is in quarters of 2^q
  if (in.mid - in.low != 2 || q > 0 || q < -61) return false;
  const int k = (q * 78913) >> 18;  // 78913 / 2^18 is just below log10(2)
  const int binary = 2 - q;
  const range_s r = scaled_range(in, u128_s{0, kPowersOfTen[-k]}, binary);
  if (r.first > r.last) return false;
  // Both candidates are made and one taken without a branch: which one it
  // is varies from number to number.
  const std::uint64_t tens = tenth(r.last);
  const bool with_ten = tens * 10 >= r.first;
  const fixed_s exact = divided_by_power_of_two(multiply(in.mid, kPowersOfTen[-k]), binary);
  const std::uint64_t half = std::uint64_t{1} << (binary - 1);
  std::uint64_t digits = exact.whole;
  digits += static_cast<std::uint64_t>(exact.fraction > half) | ((exact.fraction == half) & (digits & 1));
  // The nearest can lie just outside the interval; the one on v's other
  // side is then in it.
  digits = std::min(std::max(digits, r.first), r.last);
  const std::uint64_t ten_mask = 0 - static_cast<std::uint64_t>(with_ten);
  *found = {(tens & ten_mask) | (digits & ~ten_mask), k + static_cast<int>(with_ten)};  // more zeros go later
  return true;
}

// The decimal without its trailing zeros.
decimal_s without_trailing_zeros(decimal_s d) {
  for (std::uint64_t t = tenth(d.digits); t * 10 == d.digits; t = tenth(d.digits)) {
    d.digits = t;
    ++d.exponent;
  }
  return d;
}

template <typename T, typename Bits>
decimal_s shortest(T v) {
  const interval_s in = interval_of<T, Bits>(v);
  decimal_s best{0, 0};
  if (!shortest_in_one_step(in, &best) && !shortest_by_integers<T>(in, &best)) best = shortest_by_printf(v);
  return without_trailing_zeros(best);
}

// Number of decimal digits of v > 0, from its bit length: v has t or t + 1
// digits, t = floor(bits × log10(2)), 1233 / 2^12 just above log10(2).
int count_digits(std::uint64_t v) {
  const int t = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + (v >= kPowersOfTen[t] ? 1 : 0);
}

// put_digits for the `n` digits of `v`, in 32 bits where they fit: a float's
// nine digits at most always do, and their pairs then take a 32-bit
// multiplication each, not a 64-bit one (nor, in WebAssembly, a 64-bit
// division).
void put_digits_of(char* out, std::uint64_t v, std::size_t n) {
  if (v >> 32 != 0) return put_digits(out, v, n);
  auto small = static_cast<std::uint32_t>(v);
  char* p = out + n;
  while (small >= 100) {
    const std::uint32_t rest = small / 100;
    p -= 2;
    put_pair(p, small - rest * 100);
    small = rest;
  }
  if (small >= 10) {
    put_pair(p - 2, small);
  } else {
    p[-1] = static_cast<char>('0' + small);
  }
}

// The exponent form of `n` digits, d.digits × 10^d.exponent: "1e-05", "1.5e+20".
char* lay_out_exponent(char* o, decimal_s d, int n) {
  const int x = d.exponent + n - 1;  // the exponent of the first digit
  put_digits_of(o + 1, d.digits, static_cast<std::size_t>(n));
  o[0] = o[1];
  if (n > 1) {
    o[1] = '.';
    o += n + 1;
  } else {
    o += 1;
  }
  *o++ = 'e';
  *o++ = x < 0 ? '-' : '+';
  if (std::abs(x) < 10) *o++ = '0';  // two digits at least, as "%e" writes them
  return put_decimal(o, static_cast<std::uint64_t>(std::abs(x)));
}

// The nine digits of v < 10^9, leading zeros and all, at out[0..8]: the
// same few multiplications whatever the digit count, which varies from
// number to number.
void put_nine_digits(char* out, std::uint32_t v) {
  const std::uint32_t first = v / 100000000;
  const std::uint32_t rest = v - first * 100000000;
  const std::uint32_t high = rest / 10000;
  const std::uint32_t low = rest - high * 10000;
  const std::uint32_t high_pair = high / 100;
  const std::uint32_t low_pair = low / 100;
  out[0] = static_cast<char>('0' + first);
  put_pair(out + 1, high_pair);
  put_pair(out + 3, high - high_pair * 100);
  put_pair(out + 5, low_pair);
  put_pair(out + 7, low - low_pair * 100);
}

// The eighteen digits of v < 10^18 in the same way, for a double's
// seventeen at most.
void put_eighteen_digits(char* out, std::uint64_t v) {
  const auto high = static_cast<std::uint32_t>(v / 1000000000);
  put_nine_digits(out, high);
  put_nine_digits(out + 9, static_cast<std::uint32_t>(v - std::uint64_t{high} * 1000000000));
}

// The plain text of d.digits < 10^Width (Width 9 or 18), `shown` digits
// with the zeros of a fraction's start ("0.00" of "0.0012"), `before` of
// them before the decimal point: every float's of the reports' magnitudes
// and most doubles'. The digits are laid out in a field of Width behind
// zeros and the text copied from it at fixed lengths, the room being there:
// no branch on where the point goes, which varies from number to number.
template <int Width>
__attribute__((always_inline)) inline char* lay_out_fraction(char* o, std::uint64_t digits, int shown, int before) {
  constexpr int kBefore = Width == 9 ? 8 : 16;  // the most digits before the point
  constexpr int kAfter = Width == 9 ? 16 : 24;  // and after it, the zeros among them
  char field[64];
  std::memset(field, '0', sizeof field);
  if (Width == 9) {
    put_nine_digits(field + 16, static_cast<std::uint32_t>(digits));
  } else {
    put_eighteen_digits(field + 16, digits);
  }
  const char* first = field + 16 + Width - shown;
  std::memcpy(o, first, kBefore);
  o[before] = '.';
  std::memcpy(o + before + 1, first + before, kAfter);
  return o + shown + 1;
}

// As std::to_chars lays out the shortest decimal of `v` (> 0): plain, or with
// an exponent where that is shorter; an integer in plain notation with all
// its digits, the exact value (of the texts of that length the nearest).
// The digits are written where they end up, the point put in after them.
char* lay_out(char* o, double v, decimal_s d) {
  const int n = count_digits(d.digits);
  const int point = d.exponent + n;  // digits before the decimal point
  const int x = point - 1;           // the exponent of the first digit
  const int exponent_length = n + (n > 1 ? 1 : 0) + 2 + (std::abs(x) >= 100 ? 3 : 2);
  if (d.exponent >= 0) {
    if (point > exponent_length) return lay_out_exponent(o, d, n);
    if (v < 18446744073709551616.0) return put_decimal(o, static_cast<std::uint64_t>(v));
    return o + std::snprintf(o, kNumberCapacity, "%.0f", v);
  }
  // A fraction: `point` digits before the point, or the "0" of "0.".
  const int before = std::max(point, 1);
  const int shown = n + before - point;
  if (shown + 1 > exponent_length) return lay_out_exponent(o, d, n);
  if (d.digits < 1000000000) return lay_out_fraction<9>(o, d.digits, shown, before);
  if (d.digits < 1000000000000000000ULL) return lay_out_fraction<18>(o, d.digits, shown, before);
  if (point <= 0) {
    o[0] = '0';
    o[1] = '.';
    // The zeros after the point: eight at once, which the room holds, and
    // the digits written over those past them.
    std::memcpy(o + 2, "00000000", 8);
    for (int i = 8; i < -point; ++i) o[2 + i] = '0';
    put_digits_of(o + 2 - point, d.digits, static_cast<std::size_t>(n));
    return o + 2 - point + n;
  }
  // The digits one place to the right, then the integer part moved back
  // over the point's place.
  put_digits_of(o + 1, d.digits, static_cast<std::size_t>(n));
  for (int i = 0; i < point; ++i) o[i] = o[i + 1];
  o[point] = '.';
  return o + n + 1;
}

// The one step's decimal from v's product at the scale 10^k and those of the
// midpoints to its neighbours, in units of 2^-binary: the multiple of 10 in
// the interval where there is one, else the integer nearest to v, a tie to
// even; both made and one taken without a branch, as which one it is varies
// from number to number. False where the interval holds no integer.
inline bool one_step_choice(fixed_s low, fixed_s exact, fixed_s high, bool with_ends, int binary, int k, decimal_s* d) {
  const std::uint64_t first = low.whole + static_cast<std::uint64_t>(low.fraction != 0 || !with_ends);
  const std::uint64_t last = high.whole - static_cast<std::uint64_t>(high.fraction == 0 && !with_ends);
  if (first > last) return false;
  const std::uint64_t tens = tenth(last);
  const bool with_ten = tens * 10 >= first;
  const std::uint64_t half = std::uint64_t{1} << (binary - 1);
  std::uint64_t nearest = exact.whole;
  nearest += static_cast<std::uint64_t>(exact.fraction > half) | ((exact.fraction == half) & (nearest & 1));
  nearest = std::min(std::max(nearest, first), last);
  const std::uint64_t ten_mask = 0 - static_cast<std::uint64_t>(with_ten);
  *d = without_trailing_zeros({(tens & ten_mask) | (nearest & ~ten_mask), k + static_cast<int>(with_ten)});
  return true;
}

// The text of the one step's decimal of `v`, most often a fraction: the
// magnitudes it covers, from 2^-38 or 2^-9 to 2^24 or 2^53, have exponents
// of two digits. A float's digits are fewer than nine.
template <bool kFloat>
inline char* lay_out_one_step(char* o, double v, decimal_s d) {
  const int n = count_digits(d.digits);
  const int point = d.exponent + n;
  if (d.exponent >= 0) return lay_out(o, v, d);
  const int exponent_length = n + (n > 1 ? 1 : 0) + 4;
  const int before = std::max(point, 1);
  const int shown = n + before - point;
  if (shown + 1 > exponent_length) return lay_out_exponent(o, d, n);
  if (kFloat || d.digits < 1000000000) return lay_out_fraction<9>(o, d.digits, shown, before);
  return lay_out_fraction<18>(o, d.digits, shown, before);
}

// A float's text in one pass where it is most often written, a dose rate
// or an uncertainty: shortest_in_one_step in the float's own terms (v =
// c × 2^q, the interval from 2c - 1 to 2c + 1 halves of 2^q) and the text
// laid out as a fraction, with none of the general case's steps between.
// Null where the one step does not apply.
char* put_float_in_one_step(char* o, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint32_t fraction = bits & 0x7FFFFFU;
  const int q = static_cast<int>(bits >> 23) - 150;                          // v > 0: no sign bit
  if (fraction == 0 || static_cast<unsigned>(q + 61) > 61U) return nullptr;  // q from -61 to 0
  const std::uint64_t c = fraction | 0x800000U;
  const int k = (q * 78913) >> 18;
  const std::uint64_t scale = kPowersOfTen[-k];
  const int binary = 1 - q;
  fixed_s low{0, 0};
  fixed_s exact{0, 0};
  fixed_s high{0, 0};
  if (-k <= 11) {
    // The rates' and uncertainties' magnitudes, from about 1e-4: 2c + 1 <
    // 2^25 and the scale below 2^37, so the products fit in 64 bits, and the
    // ends are v's product less and more the scale.
    const std::uint64_t mid = 2 * c * scale;
    const std::uint64_t below = mid - scale;
    const std::uint64_t above = mid + scale;
    const std::uint64_t mask = (std::uint64_t{1} << binary) - 1;
    low = {below >> binary, below & mask};
    exact = {mid >> binary, mid & mask};
    high = {above >> binary, above & mask};
  } else {
    low = divided_by_power_of_two(multiply(2 * c - 1, scale), binary);
    exact = divided_by_power_of_two(multiply(2 * c, scale), binary);
    high = divided_by_power_of_two(multiply(2 * c + 1, scale), binary);
  }
  decimal_s d{0, 0};
  if (!one_step_choice(low, exact, high, c % 2 == 0, binary, k, &d)) return nullptr;
  return lay_out_one_step<true>(o, static_cast<double>(v), d);
}

// The same for a double, the pulses a minute of an interval that does not
// divide the pulses times 60: its 53 bits times the scale take 128, and the
// ends are v's product less and more the scale.
char* put_double_in_one_step(char* o, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  const std::uint64_t fraction = bits & (kHidden - 1);
  const int q = static_cast<int>(bits >> 52) - 1075;                         // v > 0: no sign bit
  if (fraction == 0 || static_cast<unsigned>(q + 61) > 61U) return nullptr;  // q from -61 to 0
  const std::uint64_t c = fraction | kHidden;
  const int k = (q * 78913) >> 18;
  const std::uint64_t scale = kPowersOfTen[-k];
  const int binary = 1 - q;
  const u128_s mid = multiply(2 * c, scale);
  const u128_s below{mid.high - static_cast<std::uint64_t>(mid.low < scale), mid.low - scale};
  const u128_s above{mid.high + static_cast<std::uint64_t>(mid.low + scale < mid.low), mid.low + scale};
  decimal_s d{0, 0};
  if (!one_step_choice(divided_by_power_of_two(below, binary), divided_by_power_of_two(mid, binary),
                       divided_by_power_of_two(above, binary), c % 2 == 0, binary, k, &d)) {
    return nullptr;
  }
  return lay_out_one_step<false>(o, v, d);
}

template <typename T, typename Bits>
char* search(char* o, T v) {
  if (std::signbit(v)) {
    *o++ = '-';
    v = -v;
  }
  if (v == 0) {
    *o++ = '0';
    return o;
  }
  return lay_out(o, static_cast<double>(v), shortest<T, Bits>(v));
}

// The text of v > 0 by integer arithmetic, or null where v's magnitude
// needs the search or std::to_chars.
template <typename T, typename Bits>
char* put_by_integers(char* o, T v) {
  const interval_s in = interval_of<T, Bits>(v);
  decimal_s best{0, 0};
  if (!shortest_in_one_step(in, &best) && !shortest_by_integers<T>(in, &best)) return nullptr;
  return lay_out(o, static_cast<double>(v), without_trailing_zeros(best));
}

}  // namespace

char* put_shortest_integer(char* o, std::uint64_t v) {
  // An exponent makes a text shorter only after five zeros at least.
  if (v < 100000) return put_decimal(o, v);
  return lay_out(o, static_cast<double>(v), without_trailing_zeros({v, 0}));
}

char* put_shortest_by_search(char* o, float v) { return search<float, std::uint32_t>(o, v); }
char* put_shortest_by_search(char* o, double v) { return search<double, std::uint64_t>(o, v); }

char* put_fixed_by_printf(char* o, double v, int decimals) {
  char* const start = o;
  o += std::snprintf(o, kNumberCapacity, "%.*f", decimals, v);
  // The locale's radix character, whatever it is, becomes ".".
  for (char* c = start; c < o; ++c) {
    if ((*c < '0' || *c > '9') && *c != '-') *c = '.';
  }
  return o;
}

#if defined(__cpp_lib_to_chars)
// The reports' magnitudes by integer arithmetic, which takes a third of
// std::to_chars's instructions; the same text.
char* put_shortest(char* o, float v) {
  if (v > 0) {
    char* end = put_float_in_one_step(o, v);
    if (end == nullptr) end = put_by_integers<float, std::uint32_t>(o, v);
    if (end != nullptr) return end;
  }
  return std::to_chars(o, o + kNumberCapacity, v).ptr;
}
char* put_shortest(char* o, double v) {
  char* end = nullptr;
  if (v > 0) {
    end = put_double_in_one_step(o, v);
    if (end == nullptr) end = put_by_integers<double, std::uint64_t>(o, v);
  }
  return end != nullptr ? end : std::to_chars(o, o + kNumberCapacity, v).ptr;
}
char* put_fixed(char* o, double v, int decimals) {
  return std::to_chars(o, o + kNumberCapacity, v, std::chars_format::fixed, decimals).ptr;
}
#else
char* put_shortest(char* o, float v) {
  char* end = v > 0 ? put_float_in_one_step(o, v) : nullptr;
  return end != nullptr ? end : put_shortest_by_search(o, v);
}
char* put_shortest(char* o, double v) {
  char* end = v > 0 ? put_double_in_one_step(o, v) : nullptr;
  return end != nullptr ? end : put_shortest_by_search(o, v);
}
char* put_fixed(char* o, double v, int decimals) { return put_fixed_by_printf(o, v, decimals); }
#endif

}  // namespace klreport
