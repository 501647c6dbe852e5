/*
 * Declares the single scheduling call with C linkage for C++.
 */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
int sched_yield(void);
#ifdef __cplusplus
}
#endif
