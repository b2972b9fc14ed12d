/*
 * Logs the firmware's build information and the boot mode, runs the services and then the startup
 * hooks, and turns the C library's abort into a crash.
 */
#include <vorn/vantrel.h>

#include <stdlib.h>

#include <vorn_hal_nvm.h>

#include <firmware_applications_u5/svc_startup.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "Vantrel"

void vantrel_init(void) {
    vantrel_print_version("Firmware", version_get());
    VORN_LOG_I(TAG, "Boot mode %d", (int)vorn_hal_nvm_get_boot_mode());
    vantrel_init_services();
    VORN_LOG_I(TAG, "Startup complete");
}

void vantrel_init_services(void) {
    // The hooks come second, so each of them runs after run_all_services has returned.
    run_all_services();
    run_all_startup_hooks();
}

void vantrel_print_version(const char* target, const Version* version) {
    // A null version is allowed: it gives one log line and the fields are not read.
    if(!version) {
        VORN_LOG_I(TAG, "No build info for %s", target);
        return;
    }
    VORN_LOG_I(
        TAG,
        "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit Branch:\t\t%s",
        target,
        version_get_version(version),
        version_get_builddate(version),
        version_get_githash(version),
        version_get_gitbranchnum(version),
        version_get_dirty_flag(version) ? " (dirty)" : "",
        version_get_gitbranch(version)
    );
}

/* The C library's abort ends in a crash report like every other fatal
 * condition. */
extern "C" void abort(void) {
    vorn_crash("AbortHandler");
}
