/*
 * Defines the constant tables of services and start hooks and joins them, each with its row count,
 * into the one table that the start-up code is handed. That code walks each array from its first
 * row, so a row's position is its place in the start order. The counts come from sizeof, so a new
 * row needs no other edit here.
 */
#include <firmware_applications_u5/applications.h>

#include <back_display/back_display_srv.h>
#include <font_registry/font_registry.h>
#include <front_display/front_display.h>
#include <gui/gui_srv.h>
#include <power/power.h>
#include <storage/storage_srv.h>
#include <updater/update_executor/update_executor.h>

const VantrelInternalApplication VANTREL_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, VantrelInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, VantrelInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, VantrelInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, VantrelInternalApplicationFlagDefault},
    {gui_srv, "Gui", "gui", 8192, VantrelInternalApplicationFlagDefault},
    {update_executor_srv, "UpdateExecutorSvc", "update_executor", 2048, VantrelInternalApplicationFlagDefault},
};
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

/* The hooks' rows take no argument and give no result. */
static void font_registry_startup_hook(void) {
    font_registry_startup(NULL);
}

// The number is the stack size of the thread that runs the hook.
const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {
    {font_registry_startup_hook, 1024},
};
const size_t VANTREL_ON_SYSTEM_START_COUNT = sizeof(VANTREL_ON_SYSTEM_START) / sizeof(VANTREL_ON_SYSTEM_START[0]);

// Filled by position: each array must be followed by its own count, which is the only bound of the
// loop over it.
const VantrelServiceTable vantrel_service_table = {
    VANTREL_SERVICES, VANTREL_SERVICES_COUNT, VANTREL_ON_SYSTEM_START, VANTREL_ON_SYSTEM_START_COUNT};
