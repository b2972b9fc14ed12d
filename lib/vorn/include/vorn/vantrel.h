/* The system's start on the "Init" thread: version, boot mode, services and
 * on-start hooks. */
#pragma once

#include <version/version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the version, logs the boot mode, starts the services and hooks and
 * logs "Startup complete". */
void vantrel_init(void);

/* Every row of the service table, then every on-start hook. */
void vantrel_init_services(void);

/* Logs `version`, the record of the firmware called `target`. */
void vantrel_print_version(const char* target, const Version* version);

#ifdef __cplusplus
}
#endif
