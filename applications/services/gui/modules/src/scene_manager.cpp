/*
 * Runs an application's scenes as a stack of ids, with the top id being the current scene. Going
 * forward, back or sideways follows one pattern: exit the current scene, change the stack, enter
 * the new top. Events go to the current scene's callback, and a back event it doesn't consume pops
 * the stack. Scenes further down have already been exited and are entered again when they come
 * back to the top. Each scene's data is allocated once with the manager and so outlives these
 * changes.
 */
#include <gui/modules/scene_manager.h>

#include <stdlib.h>

#include <vorn/core/check.h>

/* Scene ids, the last one current; grows by doubling. */
typedef struct {
    uint32_t* items;
    size_t size;
    size_t alloc;
} SceneIdStack;

struct SceneManager {
    // Borrowed, not copied: the table and its scenes must outlive the manager. Scene ids are
    // indexes into it.
    const Scene* const* scenes;
    // One slot for each scene id, null where the scene's data_size is 0.
    void** scene_data;
    uint32_t scene_count;
    SceneIdStack scene_id_stack;
    void* context;
};

namespace {

constexpr size_t kStackInitialAlloc = 4;

// The capacity goes from 0 to 4, then 8, 16 and so on. The first push passes a null pointer to
// realloc, which then acts as malloc. The array may move, so don't hold pointers into it across a
// push.
void stack_push(SceneIdStack* stack, uint32_t id) {
    if(stack->size == stack->alloc) {
        stack->alloc = stack->alloc ? stack->alloc * 2 : kStackInitialAlloc;
        stack->items = static_cast<uint32_t*>(realloc(stack->items, stack->alloc * sizeof(uint32_t)));
    }
    stack->items[stack->size++] = id;
}

const Scene* current_scene(const SceneManager* manager) {
    const SceneIdStack& stack = manager->scene_id_stack;
    return stack.size ? manager->scenes[stack.items[stack.size - 1]] : NULL;
}

void enter_current(SceneManager* manager) {
    const Scene* scene = current_scene(manager);
    if(scene && scene->enter_callback)
        scene->enter_callback(manager->context);
}

void exit_current(SceneManager* manager) {
    const Scene* scene = current_scene(manager);
    if(scene && scene->exit_callback)
        scene->exit_callback(manager->context);
}

// Returns false, meaning not consumed, when the stack is empty or the scene has no event callback.
bool send_event(SceneManager* manager, SceneManagerEventType type, uint32_t code) {
    vorn_check(manager);
    const Scene* scene = current_scene(manager);
    if(!scene || !scene->event_callback)
        return false;
    const SceneManagerEvent event = {.type = type, .event = code};
    return scene->event_callback(&event, manager->context);
}

/* The depth of the nearest `scene_id` below the current scene, 0 if none. */
size_t previous_depth(const SceneManager* manager, uint32_t scene_id) {
    const SceneIdStack& stack = manager->scene_id_stack;
    // Starts one below the top, so the current scene never matches itself. With ids 2, 5, 2, 7 and
    // a search for 2, it begins at depth 3, finds items[2] and returns 3. Depths count from 1,
    // which leaves 0 free for "none" and lets the result serve directly as the new stack size.
    for(size_t depth = stack.size > 0 ? stack.size - 1 : 0; depth > 0; depth--)
        if(stack.items[depth - 1] == scene_id)
            return depth;
    return 0;
}

/* Exits the current scene, drops the stack to `depth` ids and enters the
 * new top, if any. */
void unwind_to(SceneManager* manager, size_t depth) {
    // Must come before the size changes, because the scene to exit is looked up from the top of
    // the stack.
    exit_current(manager);
    manager->scene_id_stack.size = depth;
    enter_current(manager);
}

} // namespace

// Zeroed memory gives an empty stack, so no scene is entered here; the first one starts with
// scene_manager_next_scene.
SceneManager* scene_manager_alloc(const Scene* const* scenes, uint32_t scene_count, void* context) {
    vorn_check(scenes);
    vorn_check(scene_count > 0);
    SceneManager* manager = static_cast<SceneManager*>(calloc(1, sizeof(SceneManager)));
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    manager->scene_data = static_cast<void**>(calloc(scene_count, sizeof(void*)));
    for(uint32_t i = 0; i < scene_count; i++)
        if(scenes[i]->data_size)
            manager->scene_data[i] = calloc(1, scenes[i]->data_size);
    return manager;
}

void scene_manager_free(SceneManager* manager) {
    vorn_check(manager);
    // Runs first, while the scene's data and the stack still exist for the exit callback to use.
    exit_current(manager);
    free(manager->scene_id_stack.items);
    for(uint32_t i = 0; i < manager->scene_count; i++)
        free(manager->scene_data[i]);
    free(manager->scene_data);
    free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    scene_manager_next_scenes(manager, &scene_id, 1);
}

// Pushes several ids but enters only the last. Given 1, 4, 6, just scene 6 is entered; going back
// later enters 4, then 1. This sets up a history without running the scenes in between.
void scene_manager_next_scenes(SceneManager* manager, const uint32_t* scene_ids, size_t scene_ids_count) {
    vorn_check(manager);
    vorn_check(scene_ids);
    vorn_check(scene_ids_count > 0);
    exit_current(manager);
    for(size_t i = 0; i < scene_ids_count; i++) {
        vorn_check(scene_ids[i] < manager->scene_count);
        stack_push(&manager->scene_id_stack, scene_ids[i]);
    }
    enter_current(manager);
}

bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    vorn_check(manager);
    vorn_check(scene_id < manager->scene_count);
    SceneIdStack& stack = manager->scene_id_stack;
    if(!stack.size)
        return false;
    // The exit has to see the old id on top, so the overwrite comes after it. The stack keeps its
    // depth, and going back leads to the same scene as before.
    exit_current(manager);
    stack.items[stack.size - 1] = scene_id;
    enter_current(manager);
    return true;
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event) {
    return send_event(manager, SceneManagerEventTypeCustom, custom_event);
}

bool scene_manager_handle_back_event(SceneManager* manager) {
    // The pop happens only if the scene didn't consume the event. False then means that no scene
    // is left to show.
    return send_event(manager, SceneManagerEventTypeBack, 0) || scene_manager_previous_scene(manager);
}

bool scene_manager_handle_tick_event(SceneManager* manager) {
    return send_event(manager, SceneManagerEventTypeTick, 0);
}

// Leaving the last scene also returns false: with one id on the stack, the scene is exited, the
// stack becomes empty and nothing is entered.
bool scene_manager_previous_scene(SceneManager* manager) {
    vorn_check(manager);
    const size_t size = manager->scene_id_stack.size;
    if(!size)
        return false;
    unwind_to(manager, size - 1);
    return size > 1;
}

bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id) {
    vorn_check(manager);
    return previous_depth(manager, scene_id) > 0;
}

// When the id isn't found below the current scene, nothing is exited and the stack stays as it
// was.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id) {
    vorn_check(manager);
    const size_t depth = previous_depth(manager, scene_id);
    if(!depth)
        return false;
    unwind_to(manager, depth);
    return true;
}

SceneData* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id) {
    vorn_check(manager);
    vorn_check(scene_id < manager->scene_count);
    // Data can be fetched for the current scene alone. This works inside both callbacks: during
    // exit the leaving scene is still on top, and during enter the new one already is.
    vorn_check(scene_id == scene_manager_get_current_scene_id(manager));
    return manager->scene_data[scene_id];
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* manager) {
    vorn_check(manager);
    const SceneIdStack& stack = manager->scene_id_stack;
    return stack.size ? stack.items[stack.size - 1] : SCENE_MANAGER_NO_SCENE;
}
