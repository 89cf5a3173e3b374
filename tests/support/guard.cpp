/*
 * Runs fn with AbortTarget set as a fresh jump point, returns abortCode if an abort jumps back,
 * and restores the previous target.
 */
#include "guard.h"
#include <string.h>
#include "abort.h"

__attribute__((noinline)) int32_t RunGuarded(void (*fn)(void *), void *context)
{
    void *saved[5];
    memcpy(saved, AbortTarget, sizeof saved);
    volatile int32_t result = AbortNone;
    if (__builtin_setjmp(AbortTarget) == 0)
        fn(context);
    else
        result = abortCode;
    memcpy(AbortTarget, saved, sizeof saved);
    return result;
}
