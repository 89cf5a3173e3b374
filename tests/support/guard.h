// Runs test code under an abort target of its own, as the main function and the extraction guard do.
#pragma once
#include <stdint.h>
#include <utility>

// Calls fn(context); returns the code that an abort jump carried back, or 0 when fn returned.
int32_t RunGuarded(void (*fn)(void *), void *context);

template <class F> int32_t Guarded(F &&f)
{
    return RunGuarded([](void *c) { (*static_cast<F *>(c))(); }, &f);
}
