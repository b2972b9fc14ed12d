/* A stack of scene ids with each scene's enter, event and exit handlers
 * and a private data block per scene that lives as long as the manager.
 * Used from one thread; handlers that touch widgets take the GUI lock. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The current id of a manager with an empty stack. */
#define SCENE_MANAGER_NO_SCENE 0xFFFFFFFFu

typedef enum {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventTypeValue;
typedef uint8_t SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event; /* the custom event code */
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
/* True when handled. */
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; /* bytes of private data, 0 for none */
} Scene;

/* Indexed by scene id. */
typedef const Scene* const SceneArray[];

typedef void SceneData;
typedef struct SceneManager SceneManager;

/* `scenes` given, `scene_count` above 0 (checked). */
SceneManager* scene_manager_alloc(const Scene* const* scenes, uint32_t scene_count, void* context);
/* Exits the current scene, then frees every data block. */
void scene_manager_free(SceneManager* manager);

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);
/* Pushes all; only the last one's enter runs. */
void scene_manager_next_scenes(SceneManager* manager, const uint32_t* scene_ids, size_t scene_ids_count);
/* False (and nothing called) with an empty stack. */
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);
/* What the current scene's event callback returns; false without one. */
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event);
bool scene_manager_handle_back_event(SceneManager* manager);
bool scene_manager_handle_tick_event(SceneManager* manager);
bool scene_manager_previous_scene(SceneManager* manager);
bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id);
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id);
/* `scene_id` must be the current scene (checked); NULL for a scene
 * without data. */
SceneData* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id);
/* SCENE_MANAGER_NO_SCENE with an empty stack. */
uint32_t scene_manager_get_current_scene_id(const SceneManager* manager);

#ifdef __cplusplus
}
#endif
