// fmath_error: the largest error of each geom elementary function, in ulps of
// its own format, against the correctly rounded value from MPFR.
//
//   fmath_error           the full measurement (some 25 minutes on 8 busy cores,
//                         4 of which for every float of sin, cos and exp)
//   fmath_error --quick   one input in a thousand of the same, for a smoke check
//   fmath_error 'pow(d)'  only the rows of the functions named as printed
//   fmath_error --check   sqrt measured the same way, which must show 0.500 and
//                         none wrong, and sqrt one ulp up, which must show 1.500
//                         and every number wrong
//
// The error of a result is |computed - exact| / ulp(exact): exact is MPFR's
// value at 128 bits (not its rounding to the format), the ulp that of the
// float or double binade holding it, and below the normal range the subnormal
// spacing. A result is correctly rounded when it has the bits of the exact
// value rounded to nearest-even, sign of zero included. An infinity where a
// finite value is due counts as 2^128 (2^1024 for double); NaN where a number
// is due is an infinite error.
//
// Float sin, cos and exp take every float but NaN. MPFR at ~3 us a call would
// need half an hour per function on 8 cores, so each result first meets
// glibc's double function of the same argument, within a double ulp (2^-29
// float ulp) of the true value. That bounds the error to within 1e-8: under
// 0.499 the result is surely correctly rounded, over 0.501 surely not. MPFR
// measures the rest: the inputs in between, results near overflow, zero or
// non-finite, and every wrong result whose bound comes within 0.001 of the
// largest error its thread has measured so far, so the maximum reported is
// MPFR's and the true one. The largest error of the correctly rounded results
// is measured by MPFR too, for a function that never errs by 0.5.
//
// The two-argument float functions and the double ones take 10^8 random inputs
// each (SplitMix64, fixed seed) over the ranges the game uses and over all
// finite values, every one measured by MPFR. A row's draws depend on its seed
// and the input's index alone, so the table does not depend on thread count.

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "geom/fmath.hpp"

namespace {

constexpr mpfr_prec_t kPrecision = 128;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Past this float result glibc's error against 0.5 ulp is not to be trusted.
constexpr double kFastSlack = 1e-3;
// Floats at or above this round to infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

template <class T>
struct Format;
template <>
struct Format<float> {
  using Bits = std::uint32_t;
  static constexpr int kDigits = 24;
  static constexpr int kMinExp = -125;  // MPFR's exponent of the smallest normal, 2^-126 = 0.5 * 2^-125
  static constexpr int kMaxExp = 128;
  static float round(mpfr_srcptr v) { return mpfr_get_flt(v, MPFR_RNDN); }
  static void set(mpfr_ptr v, float x) { mpfr_set_flt(v, x, MPFR_RNDN); }
  static constexpr const char* kArg = "%.9g";
};
template <>
struct Format<double> {
  using Bits = std::uint64_t;
  static constexpr int kDigits = 53;
  static constexpr int kMinExp = -1021;
  static constexpr int kMaxExp = 1024;
  static double round(mpfr_srcptr v) { return mpfr_get_d(v, MPFR_RNDN); }
  static void set(mpfr_ptr v, double x) { mpfr_set_d(v, x, MPFR_RNDN); }
  static constexpr const char* kArg = "%.17g";
};

struct Verdict {
  double err;
  bool correct;
};

// Where a row's largest error occurs. Ties go to the lower input index, so the
// reported arguments do not depend on which thread found them.
struct Worst {
  double err = -1;
  std::uint64_t index = UINT64_MAX;
  double x = 0, y = 0;
  bool beats(const Worst& o) const { return err > o.err || (err == o.err && index < o.index); }
};

struct Tally {
  std::uint64_t count = 0, wrong = 0;
  Worst worst;
  Worst fast;  // the largest of the errors known to be under 0.5, not yet MPFR's
  void add(Verdict v, std::uint64_t index, double x, double y) {
    ++count;
    wrong += !v.correct;
    Worst w{v.err, index, x, y};
    if (w.beats(worst)) worst = w;
  }
  void merge(const Tally& o) {
    count += o.count;
    wrong += o.wrong;
    if (o.worst.beats(worst)) worst = o.worst;
    if (o.fast.beats(fast)) fast = o.fast;
  }
};

using Mpfr1 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Mpfr2 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// One thread's MPFR scratch.
class Exact {
 public:
  Exact() {
    mpfr_inits2(kPrecision, x_, y_, exact_, got_, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(diff_, 2 * kPrecision);  // a result within 2^100 ulps of the exact value subtracts exactly
  }
  ~Exact() {
    mpfr_clears(x_, y_, exact_, got_, diff_, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache();
  }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;

  template <class T>
  Verdict judge(Mpfr1 f, T x, T got) {
    Format<T>::set(x_, x);
    return verdict(f(exact_, x_, MPFR_RNDN), got);
  }
  template <class T>
  Verdict judge(Mpfr2 f, T x, T y, T got) {
    Format<T>::set(x_, x);
    Format<T>::set(y_, y);
    return verdict(f(exact_, x_, y_, MPFR_RNDN), got);
  }

 private:
  template <class T>
  Verdict verdict(int ternary, T got) {
    using F = Format<T>;
    if (mpfr_nan_p(exact_)) return {std::isnan(got) ? 0.0 : kInf, std::isnan(got)};
    if (std::isnan(got)) return {kInf, false};
    const T want = F::round(exact_);
    if (mpfr_inf_p(exact_)) return {got == want ? 0.0 : kInf, got == want};
    if (std::isinf(got) && got == want) return {0.0, true};  // both overflow
    if (std::isinf(got)) {
      mpfr_set_si_2exp(got_, got > 0 ? 1 : -1, F::kMaxExp, MPFR_RNDN);
    } else {
      mpfr_set_d(got_, static_cast<double>(got), MPFR_RNDN);
    }
    const long e = mpfr_zero_p(exact_) ? F::kMinExp : std::max<long>(mpfr_get_exp(exact_), F::kMinExp);
    mpfr_sub(diff_, got_, exact_, MPFR_RNDN);
    mpfr_abs(diff_, diff_, MPFR_RNDN);
    mpfr_mul_2si(diff_, diff_, F::kDigits - e, MPFR_RNDN);
    const double err = mpfr_get_d(diff_, MPFR_RNDN);
    // A 128-bit value exactly halfway between two results, though the true
    // value is not, rounds by its ternary: the true value lies on the side
    // opposite to the direction MPFR rounded.
    if (ternary != 0 && mpfr_cmp_d(diff_, 0.5) == 0) {
      return {err, (mpfr_cmp(got_, exact_) > 0) == (ternary < 0)};
    }
    return {err, std::bit_cast<typename F::Bits>(got) == std::bit_cast<typename F::Bits>(want)};
  }

  mpfr_t x_, y_, exact_, got_, diff_;
};

// SplitMix64. Input k of a row draws from its own run of the sequence,
// starting 64 steps after input k-1's (no input draws that many).
class SplitMix {
 public:
  SplitMix(std::uint64_t seed, std::uint64_t index) : s_(seed + index * 64 * kGamma) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += kGamma);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  double uniform(double a, double b) { return a + (b - a) * unit(); }
  double fraction() { return static_cast<double>((next() >> 11) + 1) * 0x1p-53; }  // (0, 1]
  float finite_float() {
    for (;;) {
      const auto bits = static_cast<std::uint32_t>(next() >> 32);
      if ((bits & 0x7f800000u) != 0x7f800000u) return std::bit_cast<float>(bits);
    }
  }
  double finite_double() {
    for (;;) {
      const std::uint64_t bits = next();
      if ((bits & 0x7ff0000000000000ull) != 0x7ff0000000000000ull) return std::bit_cast<double>(bits);
    }
  }
  template <class T>
  T finite() {
    if constexpr (std::is_same_v<T, float>) {
      return finite_float();
    } else {
      return finite_double();
    }
  }
  template <class T>
  T positive() {
    for (;;) {
      const T x = std::fabs(finite<T>());
      if (x != 0) return x;
    }
  }

 private:
  static constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;
  std::uint64_t s_;
};

// Runs body(first, last, tally, exact) over [0, n) in chunks on every core.
template <class Body>
Tally parallel(std::uint64_t n, std::uint64_t chunk, Body body) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> next{0};
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Exact exact;
      for (;;) {
        const std::uint64_t first = next.fetch_add(chunk);
        if (first >= n) break;
        body(first, std::min(n, first + chunk), tallies[t], exact);
      }
    });
  }
  for (auto& th : pool) th.join();
  Tally all;
  for (const auto& t : tallies) all.merge(t);
  return all;
}

struct Options {
  std::uint64_t stride = 1;          // every stride-th float of the exhaustive rows
  std::uint64_t random = 100000000;  // random inputs per function
};

// The rows to run, by function name as printed ("pow(d)"); empty runs all.
std::vector<std::string> only;
bool wanted(const char* name) { return only.empty() || std::find(only.begin(), only.end(), name) != only.end(); }

const auto kStart = std::chrono::steady_clock::now();
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void print_header() {
  std::printf("%-12s %-26s %12s %9s  %-52s %-22s %7s\n", "function", "domain", "inputs", "max ulp", "at",
              "not correctly rounded", "time s");
}

template <class T>
void print_row(const char* name, const char* domain, int arity, const Tally& t,
               std::chrono::steady_clock::time_point start) {
  char at[128];
  char fmt[64];
  if (arity == 1) {
    std::snprintf(fmt, sizeof fmt, "x=%s", Format<T>::kArg);
    std::snprintf(at, sizeof at, fmt, t.worst.x);
  } else {
    std::snprintf(fmt, sizeof fmt, "(%s, %s)", Format<T>::kArg, Format<T>::kArg);
    std::snprintf(at, sizeof at, fmt, t.worst.x, t.worst.y);
  }
  char wrong[64];
  const double share = t.count ? 100.0 * static_cast<double>(t.wrong) / static_cast<double>(t.count) : 0.0;
  std::snprintf(wrong, sizeof wrong, "%.3g%% (%llu)", share, static_cast<unsigned long long>(t.wrong));
  std::printf("%-12s %-26s %12llu %9.3f  %-52s %-22s %7.1f\n", name, domain, static_cast<unsigned long long>(t.count),
              t.worst.err, at, wrong, seconds_since(start));
  std::fflush(stdout);
}

// The spacing of floats at a (non-negative) value.
double float_ulp(double a) {
  if (a < 0x1p-126) return 0x1p-149;
  int e = 0;
  std::frexp(a, &e);
  return std::ldexp(1.0, e - 24);
}

// Every float input but NaN, through glibc's double function first.
template <class Got, class Ref>
void exhaustive(const char* name, Got got, Ref ref, Mpfr1 mpfr_f, const Options& opt) {
  if (!wanted(name)) return;
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t n = ((std::uint64_t{1} << 32) + opt.stride - 1) / opt.stride;
  Tally t =
      parallel(n, std::uint64_t{1} << 16, [&](std::uint64_t first, std::uint64_t last, Tally& tally, Exact& exact) {
        for (std::uint64_t k = first; k < last; ++k) {
          const std::uint64_t bits = k * opt.stride;
          const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
          if (std::isnan(x)) continue;
          const float c = got(x);
          const double r = ref(static_cast<double>(x));
          const double ar = std::fabs(r);
          enum { kUnsure, kRight, kWrong } fast = kUnsure;
          double err = 0;  // an upper bound on the error, given glibc's
          if (std::isnan(r) || std::isnan(c)) {
            if (std::isnan(r) && std::isnan(c)) fast = kRight;  // glibc's NaN is a domain error, never a rounding
          } else if (ar >= kFloatOverflow * (1 + 0x1p-40)) {
            if (std::isinf(c) && std::signbit(c) == std::signbit(r)) fast = kRight;
          } else if (!std::isinf(c) && ar <= kFloatOverflow * (1 - 0x1p-40) && std::signbit(c) == std::signbit(r)) {
            // The exact value may lie in the binade under or over glibc's
            // near a power of two: bound the error with both ulps.
            const double diff = std::fabs(static_cast<double>(c) - r);
            err = diff / float_ulp(ar * (1 - 0x1p-30));
            if (err <= 0.5 - kFastSlack) {
              fast = kRight;
            } else if (diff / float_ulp(ar * (1 + 0x1p-30)) >= 0.5 + kFastSlack) {
              fast = kWrong;
            }
          }
          if (fast == kUnsure || (fast == kWrong && err >= tally.worst.err - kFastSlack)) {
            tally.add(exact.judge(mpfr_f, x, c), bits, x, 0);
          } else {
            ++tally.count;
            tally.wrong += fast == kWrong;
            const Worst w{err, bits, x, 0};
            if (fast == kRight && w.beats(tally.fast)) tally.fast = w;
          }
        }
      });
  if (t.fast.err >= 0) {
    // Already counted as correctly rounded: only its place in the maximum is new.
    Exact exact;
    const auto x = static_cast<float>(t.fast.x);
    const Worst w{exact.judge(mpfr_f, x, got(x)).err, t.fast.index, x, 0};
    if (w.beats(t.worst)) t.worst = w;
  }
  print_row<float>(name, opt.stride == 1 ? "all floats" : "every 1000th float", 1, t, start);
}

// n random inputs of one argument, every one through MPFR.
template <class T, class Draw, class Got>
void random1(const char* name, const char* domain, std::uint64_t seed, std::uint64_t n, Draw draw, Got got,
             Mpfr1 mpfr_f) {
  if (!wanted(name)) return;
  const auto start = std::chrono::steady_clock::now();
  Tally t = parallel(n, 1 << 14, [&](std::uint64_t first, std::uint64_t last, Tally& tally, Exact& exact) {
    for (std::uint64_t k = first; k < last; ++k) {
      SplitMix g(seed, k);
      const T x = draw(g);
      tally.add(exact.judge(mpfr_f, x, got(x)), k, x, 0);
    }
  });
  print_row<T>(name, domain, 1, t, start);
}

template <class T, class Draw, class Got>
void random2(const char* name, const char* domain, std::uint64_t seed, std::uint64_t n, Draw draw, Got got,
             Mpfr2 mpfr_f) {
  if (!wanted(name)) return;
  const auto start = std::chrono::steady_clock::now();
  Tally t = parallel(n, 1 << 14, [&](std::uint64_t first, std::uint64_t last, Tally& tally, Exact& exact) {
    for (std::uint64_t k = first; k < last; ++k) {
      SplitMix g(seed, k);
      const auto [x, y] = draw(g);
      tally.add(exact.judge(mpfr_f, x, y, got(x, y)), k, x, y);
    }
  });
  print_row<T>(name, domain, 2, t, start);
}

template <class T>
struct Pair {
  T x, y;
};

// Rounds a double drawn in an interval to the function's format.
template <class T>
T in(SplitMix& g, double a, double b) {
  return static_cast<T>(g.uniform(a, b));
}

template <class T>
void atan2_rows(const char* name, std::uint64_t seed, std::uint64_t n) {
  auto got = [](T y, T x) { return geom::atan2(y, x); };
  random2<T>(
      name, "[-3000,3000]^2", seed, n / 2,
      [](SplitMix& g) {
        return Pair<T>{in<T>(g, -3000, 3000), in<T>(g, -3000, 3000)};
      },
      got, mpfr_atan2);
  random2<T>(
      name, "finite^2", seed + 1, n - n / 2,
      [](SplitMix& g) {
        return Pair<T>{g.finite<T>(), g.finite<T>()};
      },
      got, mpfr_atan2);
}

template <class T>
void pow_rows(const char* name, std::uint64_t seed, std::uint64_t n) {
  auto got = [](T x, T y) { return geom::pow(x, y); };
  random2<T>(
      name, "x (0,1], y [0.5,3]", seed, n / 2,
      [](SplitMix& g) {
        return Pair<T>{static_cast<T>(g.fraction()), in<T>(g, 0.5, 3)};
      },
      got, mpfr_pow);
  random2<T>(
      name, "x>0 finite, y [-10,10]", seed + 1, n - n / 2,
      [](SplitMix& g) {
        return Pair<T>{g.positive<T>(), in<T>(g, -10, 10)};
      },
      got, mpfr_pow);
}

template <class T>
void hypot_rows(const char* name, std::uint64_t seed, std::uint64_t n) {
  auto got = [](T x, T y) { return geom::hypot(x, y); };
  random2<T>(
      name, "[-5000,5000]^2", seed, n / 2,
      [](SplitMix& g) {
        return Pair<T>{in<T>(g, -5000, 5000), in<T>(g, -5000, 5000)};
      },
      got, mpfr_hypot);
  random2<T>(
      name, "finite^2", seed + 1, n - n / 2,
      [](SplitMix& g) {
        return Pair<T>{g.finite<T>(), g.finite<T>()};
      },
      got, mpfr_hypot);
}

void measure(const Options& opt) {
  const std::uint64_t n = opt.random;
  print_header();
  exhaustive(
      "sin(f)", [](float x) { return geom::sin(x); }, [](double x) { return std::sin(x); }, mpfr_sin, opt);
  exhaustive(
      "cos(f)", [](float x) { return geom::cos(x); }, [](double x) { return std::cos(x); }, mpfr_cos, opt);
  exhaustive(
      "exp(f)", [](float x) { return geom::exp(x); }, [](double x) { return std::exp(x); }, mpfr_exp, opt);
  atan2_rows<float>("atan2(f)", 0x6174616e32660000ull, n);
  pow_rows<float>("pow(f)", 0x706f776600000000ull, n);
  hypot_rows<float>("hypot(f)", 0x6879706f74660000ull, n);
  auto atan = [](double x) { return geom::atan(x); };
  random1<double>(
      "atan(d)", "[-64,64]", 0x6174616e64000000ull, n / 2, [](SplitMix& g) { return g.uniform(-64, 64); }, atan,
      mpfr_atan);
  random1<double>(
      "atan(d)", "finite", 0x6174616e64000001ull, n - n / 2, [](SplitMix& g) { return g.finite_double(); }, atan,
      mpfr_atan);
  random1<double>(
      "acos(d)", "[-1,1]", 0x61636f7364000000ull, n, [](SplitMix& g) { return g.uniform(-1, 1); },
      [](double x) { return geom::acos(x); }, mpfr_acos);
  atan2_rows<double>("atan2(d)", 0x6174616e32640000ull, n);
  hypot_rows<double>("hypot(d)", 0x6879706f74640000ull, n);
  pow_rows<double>("pow(d)", 0x706f776400000000ull, n);
}

// The measurement of a correctly rounded function must show it so, and of a
// function one ulp off must show every result wrong.
void check(const Options& opt) {
  print_header();
  exhaustive(
      "sqrt(f)", [](float x) { return std::sqrt(x); }, [](double x) { return std::sqrt(x); }, mpfr_sqrt, opt);
  // Every result off sends every input to MPFR: a sample is enough. The
  // negative half's NaN stays right, so half is wrong.
  Options sample = opt;
  sample.stride = 1000;
  exhaustive(
      "sqrt+1ulp(f)", [](float x) { return std::nextafter(std::sqrt(x), std::numeric_limits<float>::infinity()); },
      [](double x) { return std::sqrt(x); }, mpfr_sqrt, sample);
  random1<double>(
      "sqrt(d)", "x>0 finite", 0x7371727464000000ull, opt.random, [](SplitMix& g) { return g.positive<double>(); },
      [](double x) { return std::sqrt(x); }, mpfr_sqrt);
  random1<double>(
      "sqrt+1ulp(d)", "x>0 finite", 0x7371727464000000ull, opt.random,
      [](SplitMix& g) { return g.positive<double>(); }, [](double x) { return std::nextafter(std::sqrt(x), kInf); },
      mpfr_sqrt);
  // Products of 13-bit significands often fall exactly halfway between two
  // floats: the ties must go to even.
  auto short_float = [](SplitMix& g) {
    const auto m = static_cast<float>((g.next() >> 51) | 1);
    return std::ldexp(m, static_cast<int>(g.next() % 40) - 32);
  };
  random2<float>(
      "mul(f)", "13-bit significands", 0x6d756c6600000000ull, opt.random,
      [&](SplitMix& g) {
        return Pair<float>{short_float(g), short_float(g)};
      },
      [](float x, float y) { return x * y; }, mpfr_mul);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  bool sanity = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      opt.stride = 1000;
      opt.random = 100000;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      sanity = true;
    } else if (argv[i][0] != '-') {
      only.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "usage: fmath_error [--quick] [--check] [function as printed, e.g. 'pow(d)']...\n");
      return 2;
    }
  }
  if (sanity) {
    check(opt);
  } else {
    measure(opt);
  }
  std::printf("total %.1f s on %u threads\n", seconds_since(kStart),
              std::max(1u, std::thread::hardware_concurrency()));
  return 0;
}
