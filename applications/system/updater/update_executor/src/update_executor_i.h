/* The executor object, shared by the service and its scenes. */
#pragma once

#include <gui/gui.h>
#include <gui/modules/scene_manager.h>
#include <storage/storage.h>
#include <updater/update_executor/update_executor.h>
#include <vorn/core/event_loop.h>

#define UPDATE_EXECUTOR_SUCCESS_SCREEN_MS 2500u
#define UPDATE_EXECUTOR_RESTART_SCREEN_MS 3000u

struct UpdateExecutor {
    Gui* gui;
    Storage* storage;
    VornEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    /* One container under the main layer's root of each display. */
    Widget* back_container;
    Widget* front_container;
    /* Of the last report; the status text is the task's and read only
     * during the callback that delivered it. */
    const char* update_status;
    uint8_t update_percent;
};

/* update_executor_alloc without starting the task: the install screen shows
 * and the task reports to the executor once someone reports through it. */
UpdateExecutor* update_executor_alloc_idle(void);
