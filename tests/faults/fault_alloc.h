/*
 * Forced in (-include) ahead of every portable source of the fault copy of
 * the program, and only there: malloc and free go through the copy's
 * wrappers (fault_hooks_win.cpp), told the function they are called from.
 * The standard headers come first, so their own declarations keep their
 * names. No <windows.h> here: these sources build on Linux too.
 */
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* faultMalloc(size_t size, const char* site);
extern "C" void faultFree(void* memory);

namespace std {
using ::faultFree;
using ::faultMalloc;
}

// The runtime's own mallocs (its start-up's, through src/app/startup_heap.cpp)
// are counted and failed apart from the program's.
extern "C" void* faultRuntimeMalloc(size_t size);
#define __real_malloc faultRuntimeMalloc

#define malloc(size) faultMalloc((size), __func__)
#define free(memory) faultFree(memory)
