/* The back display service thread ("BackDisplaySrv"). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The thread body; never returns. Brings the panel up and publishes the
 * record "back_display". */
int32_t back_display_srv(void* p);

#ifdef __cplusplus
}
#endif
