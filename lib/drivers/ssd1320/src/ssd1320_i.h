/* The driver's table interpreter, for its tests. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs a command table: a length byte L, then L + 1 bytes sent as one
 * command transfer; 0xFE and a byte wait that many milliseconds; 0xFF ends
 * it. L above 15 or a step running past `size` crashes. */
void ssd1320_run_table(const uint8_t* table, size_t size);

#ifdef __cplusplus
}
#endif
