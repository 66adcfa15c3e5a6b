#pragma once
// GCC 12 at -O3 reports overlapping copies inside std::string's operator+ and insert where none can
// happen (GCC bug 105651: the optimiser loses track of the lengths it has just checked). These
// bracket the statements where it does, so the warning stays on everywhere else.
#if defined(__GNUC__) && !defined(__clang__)
#define ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
#define ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
#endif
