/*
 * Declares three time calls with C linkage; timespec must keep this field order, because the
 * system library reads it by offset.
 */
#pragma once
/* Time types in macOS layouts. */
#include <stddef.h>
typedef long time_t;
typedef unsigned long clock_t;
struct timespec {
  long tv_sec;
  long tv_nsec;
};
struct tm {
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
  long tm_gmtoff;
  char* tm_zone;
};
#ifdef __cplusplus
extern "C" {
#endif
int nanosleep(const struct timespec*, struct timespec*);
time_t time(time_t*);
clock_t clock(void);
#ifdef __cplusplus
}
#endif
