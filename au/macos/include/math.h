/*
 * Declares the C maths functions in three families, double without a suffix, float with f and long
 * double with l, all with C linkage so the names match the library's symbols. Classification and
 * comparison are macros over compiler builtins instead, which take any floating type and need no
 * declared function. A new function needs its declaration in each family that is used.
 */
#pragma once
/* The C maths library as macOS declares it. Declarations only: which of them the
   bundle may really import is decided by the link stubs. */
#ifdef __cplusplus
extern "C" {
#endif
/* Both types keep their own width, which fits targets that evaluate float and double expressions
   without extra precision. */
typedef float float_t;
typedef double double_t;
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define INFINITY __builtin_inff()
/* A quiet NaN of type float; it compares unequal to everything, itself included, so test for it
   with isnan. */
#define NAN __builtin_nanf("")
/* The five classes are distinct non-zero values and not bit flags, so compare them with == and do
   not mask them. */
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
/* The builtin takes its results in the order NaN, infinite, normal, subnormal, zero, which is not
   the numeric order above. So 0.0 gives 3 and 1.0 gives 4; swapping two arguments would mislabel
   values without any compile error. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
/* Reads the sign itself, so it is non-zero for -0.0, although -0.0 < 0 is false. */
#define signbit(x) __builtin_signbit(x)
/* These comparisons answer 0 when either side is NaN and raise no invalid-operation flag, as the
   plain operators may. */
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
/* Not the same as x != y: with a NaN operand this gives 0 while != gives true. */
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)
double acos(double);
double acosh(double);
double asin(double);
double asinh(double);
double atan(double);
double atanh(double);
double cbrt(double);
double ceil(double);
double cos(double);
double cosh(double);
double erf(double);
double erfc(double);
double exp(double);
double exp2(double);
/* Keeps its accuracy near zero, where exp(x) - 1 would cancel most digits; log1p does the same for
   log(1 + x). */
double expm1(double);
double fabs(double);
double floor(double);
double lgamma(double);
double log(double);
double log10(double);
double log1p(double);
double log2(double);
double logb(double);
double nearbyint(double);
/* Follows the current rounding mode, so by default 2.5 gives 2, while round takes halves away from
   zero and gives 3. */
double rint(double);
double round(double);
double sin(double);
double sinh(double);
double sqrt(double);
double tan(double);
double tanh(double);
double tgamma(double);
double trunc(double);
double atan2(double, double);
double copysign(double, double);
double fdim(double, double);
double fmax(double, double);
double fmin(double, double);
/* The result takes the sign of the first operand: fmod(5, 3) is 2, where remainder(5, 3) is -1
   because it uses the nearest multiple. */
double fmod(double, double);
double hypot(double, double);
double nextafter(double, double);
double pow(double, double);
double remainder(double, double);
/* Rounds once, after the addition, so it can differ in the last bit from x * y + z. */
double fma(double, double, double);
/* Splits off a fraction from 0.5 up to 1 and stores the exponent: 8.0 gives 0.5 and 4, and
   ldexp(0.5, 4) restores 8.0. */
double frexp(double, int*);
double ldexp(double, int);
int ilogb(double);
long long llrint(double);
long long llround(double);
long lrint(double);
long lround(double);
/* Both parts keep the argument's sign: -2.75 returns -0.75 and stores -2.0. */
double modf(double, double*);
double nan(const char*);
/* The second argument is long double in all three families, unlike nextafter's. */
double nexttoward(double, long double);
double remquo(double, double, int*);
double scalbln(double, long);
double scalbn(double, int);
float acosf(float);
float acoshf(float);
float asinf(float);
float asinhf(float);
float atanf(float);
float atanhf(float);
float cbrtf(float);
float ceilf(float);
float cosf(float);
float coshf(float);
float erff(float);
float erfcf(float);
float expf(float);
float exp2f(float);
float expm1f(float);
float fabsf(float);
float floorf(float);
float lgammaf(float);
float logf(float);
float log10f(float);
float log1pf(float);
float log2f(float);
float logbf(float);
float nearbyintf(float);
float rintf(float);
float roundf(float);
float sinf(float);
float sinhf(float);
float sqrtf(float);
float tanf(float);
float tanhf(float);
float tgammaf(float);
float truncf(float);
float atan2f(float, float);
float copysignf(float, float);
float fdimf(float, float);
float fmaxf(float, float);
float fminf(float, float);
float fmodf(float, float);
float hypotf(float, float);
float nextafterf(float, float);
float powf(float, float);
float remainderf(float, float);
float fmaf(float, float, float);
float frexpf(float, int*);
float ldexpf(float, int);
int ilogbf(float);
long long llrintf(float);
long long llroundf(float);
long lrintf(float);
long lroundf(float);
float modff(float, float*);
float nanf(const char*);
float nexttowardf(float, long double);
float remquof(float, float, int*);
float scalblnf(float, long);
float scalbnf(float, int);
long double acosl(long double);
long double acoshl(long double);
long double asinl(long double);
long double asinhl(long double);
long double atanl(long double);
long double atanhl(long double);
long double cbrtl(long double);
long double ceill(long double);
long double cosl(long double);
long double coshl(long double);
long double erfl(long double);
long double erfcl(long double);
long double expl(long double);
long double exp2l(long double);
long double expm1l(long double);
long double fabsl(long double);
long double floorl(long double);
long double lgammal(long double);
long double logl(long double);
long double log10l(long double);
long double log1pl(long double);
long double log2l(long double);
long double logbl(long double);
long double nearbyintl(long double);
long double rintl(long double);
long double roundl(long double);
long double sinl(long double);
long double sinhl(long double);
long double sqrtl(long double);
long double tanl(long double);
long double tanhl(long double);
long double tgammal(long double);
long double truncl(long double);
long double atan2l(long double, long double);
long double copysignl(long double, long double);
long double fdiml(long double, long double);
long double fmaxl(long double, long double);
long double fminl(long double, long double);
long double fmodl(long double, long double);
long double hypotl(long double, long double);
long double nextafterl(long double, long double);
long double powl(long double, long double);
long double remainderl(long double, long double);
long double fmal(long double, long double, long double);
long double frexpl(long double, int*);
long double ldexpl(long double, int);
int ilogbl(long double);
long long llrintl(long double);
long long llroundl(long double);
long lrintl(long double);
long lroundl(long double);
long double modfl(long double, long double*);
long double nanl(const char*);
long double nexttowardl(long double, long double);
long double remquol(long double, long double, int*);
long double scalblnl(long double, long);
long double scalbnl(long double, int);
#ifdef __cplusplus
}
#endif
