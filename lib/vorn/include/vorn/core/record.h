/* Named records: services publish their objects under short names and
 * clients open the names, waiting until the object exists. Thread context
 * only. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the registry; before the scheduler starts. */
void vorn_record_init(void);

/* Publishes `data` under `name` (copied) and wakes every waiting opener. A
 * name can be created once; neither argument may be NULL. */
void vorn_record_create(const char* name, void* data);

/* vorn_record_open_ex(name, VornWaitForever). */
void* vorn_record_open(const char* name);

/* The published object, or NULL when `timeout` ticks ran out first. Every
 * successful open is given back with vorn_record_close. */
void* vorn_record_open_ex(const char* name, uint32_t timeout);

void vorn_record_close(const char* name);

/* Diagnostics: an entry's open count and the threads waiting in an open.
 * False when `name` has no entry. */
bool vorn_record_get_counters(const char* name, uint16_t* holders_count, uint16_t* waiting_count);

#ifdef __cplusplus
}
#endif
