/* The GUI service's thread body, for the service table. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the service, publishes "gui" and runs its event loop. */
int32_t gui_srv(void* arg);

#ifdef __cplusplus
}
#endif
