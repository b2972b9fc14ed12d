// Build settings of the heatshrink coder: window and look-ahead sizes come
// from each stream's header, so buffers are allocated per stream.
#ifndef HEATSHRINK_CONFIG_H
#define HEATSHRINK_CONFIG_H

#define HEATSHRINK_DYNAMIC_ALLOC 1
#define HEATSHRINK_MALLOC(SZ) malloc(SZ)
#define HEATSHRINK_FREE(P, SZ) ((void)(SZ), free(P))
#define HEATSHRINK_DEBUGGING_LOGS 0
#define HEATSHRINK_USE_INDEX 1

// The package's headers mark their calls for a Windows DLL build.
#define DLL_PUBLIC

#endif
