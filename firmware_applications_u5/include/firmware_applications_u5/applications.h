/* The service table and on-start hooks (fixed at build time): the row types,
 * and the build's tables. */
#pragma once

#include <stddef.h>

#include <vorn/core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VantrelInternalApplicationFlagDefault = 0,
    VantrelInternalApplicationFlagInsomniaSafe = 1, /* carried, not consulted at start-up */
} VantrelInternalApplicationFlag;

/* One service, started in a thread of its own. */
typedef struct {
    VornThreadCallback app; /* called with a NULL context; never returns */
    const char* name;       /* thread name */
    const char* appid;
    size_t stack_size; /* bytes */
    VantrelInternalApplicationFlag flags;
} VantrelInternalApplication;

typedef void (*VantrelInternalOnStartHookCallback)(void);

/* One on-start hook, run once in a thread of its own. */
typedef struct {
    VantrelInternalOnStartHookCallback callback;
    size_t stack_size; /* bytes */
} VantrelInternalOnStartHook;

/* In start order. */
extern const VantrelInternalApplication VANTREL_SERVICES[];
extern const size_t VANTREL_SERVICES_COUNT;

extern const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[];
extern const size_t VANTREL_ON_SYSTEM_START_COUNT;

/* Both tables, as the composition root hands them to start-up. */
typedef struct {
    const VantrelInternalApplication* services;
    size_t services_count;
    const VantrelInternalOnStartHook* on_system_start;
    size_t on_system_start_count;
} VantrelServiceTable;

/* The build's tables (VANTREL_SERVICES and VANTREL_ON_SYSTEM_START). */
extern const VantrelServiceTable vantrel_service_table;

#ifdef __cplusplus
}
#endif
