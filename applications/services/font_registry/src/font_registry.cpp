/*
 * Resolves a font path in three stages: the table of built-in fonts, the string map of fonts
 * already loaded, and finally a load from storage. Map entries carry a reference count and the
 * access number of their last load, which together decide what may be evicted and in which order.
 * One mutex guards the map and the counter, and pointers into the map are used only while it is
 * held. Unloading works from the font pointer instead of the path, so callers must return exactly
 * the pointer they received. An entry whose count falls to zero stays loaded until an eviction
 * picks it.
 */
#include "font_registry_i.h"

#include <gfx/lv_font_builtin.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn_stb_ds.h>

#include <stdlib.h>
#include <string.h>

#define TAG "FontRegistry"

typedef struct {
    const char* simulated_path;
    const lv_font_t* font;
} FontRegistryBaked;

// The paths serve only as names to compare against: a match must be exact, and no file is opened
// for it.
static const FontRegistryBaked font_registry_baked[] = {
    {"/ext/apps_assets/shared/fonts/nolt_regular_5.font", &lv_font_nolt_regular_5},
    {"/ext/apps_assets/shared/fonts/nolt_regular_9.font", &lv_font_nolt_regular_9},
    {"/ext/apps_assets/shared/fonts/nolt_regular_7.font", &lv_font_nolt_regular_7},
};

// It must stay one of the fonts in the table above: unloading skips those, whereas any other font
// missing from the map would crash there.
static const lv_font_t* const font_registry_fallback = &lv_font_nolt_regular_5;

int font_registry_startup(void* arg) {
    (void)arg;
    FontRegistry* instance = static_cast<FontRegistry*>(malloc(sizeof(FontRegistry)));
    instance->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    instance->mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    instance->loaded_fonts = NULL;
    // Makes the map duplicate its keys, so a caller's path string need not outlive the load call.
    // It has to come before the first insertion.
    stbds_sh_new_strdup(instance->loaded_fonts);
    instance->access_counter = 0;
    // Published last, so whoever opens the record finds every field set; malloc has cleared none
    // of them.
    vorn_record_create(RECORD_FONT_REGISTRY, instance);
    return 0;
}

static void lock(FontRegistry* instance) {
    vorn_check(vorn_mutex_acquire(instance->mutex, VornWaitForever) == VornStatusOk);
}

static void unlock(FontRegistry* instance) {
    vorn_check(vorn_mutex_release(instance->mutex) == VornStatusOk);
}

/* With the map at the cache's size, destroys the unused font loaded least
 * recently (the first in map order on ties), if there is one. */
static void evict_one(FontRegistry* instance) {
    // With seven entries a new load makes eight, and one unused font goes, leaving seven. If all
    // eight are in use nothing can go and the map grows past the limit; later unloads then shrink
    // it by one each.
    const ptrdiff_t count = stbds_shlen(instance->loaded_fonts);
    if(count < FONT_REGISTRY_CACHE_ENTRIES) {
        return;
    }
    ptrdiff_t oldest = -1;
    for(ptrdiff_t i = 0; i < count; i++) {
        const FontRegistryLoadedFontValue* value = &instance->loaded_fonts[i].value;
        if(value->references == 0 &&
           (oldest < 0 || value->last_access < instance->loaded_fonts[oldest].value.last_access)) {
            oldest = i;
        }
    }
    if(oldest < 0) {
        return;
    }
    FontRegistryLoadedFont* entry = &instance->loaded_fonts[oldest];
    VORN_LOG_T(TAG, "Font \"%s\": evicting from cache", entry->key);
    // The font is destroyed while its entry still exists. The deletion frees the key and moves the
    // map's last entry into the gap, so indexes and entry pointers taken earlier are stale
    // afterwards.
    lv_binfont_destroy(entry->value.loaded_data);
    stbds_shdel(instance->loaded_fonts, entry->key);
}

/* The file's size, 0 when storage cannot tell. */
static size_t file_size(FontRegistry* instance, const char* path) {
    FileInfo info;
    if(storage_common_stat(instance->storage, path, &info) != FSE_OK) {
        return 0;
    }
    return static_cast<size_t>(info.size);
}

const lv_font_t* font_registry_load_font(FontRegistry* instance, const char* font_path) {
    vorn_check(instance);
    vorn_check(font_path);
    // Held through the storage load as well, so two threads asking for the same new path cannot
    // load it twice; the second waits and finds the entry.
    lock(instance);

    for(const FontRegistryBaked& baked : font_registry_baked) {
        if(strcmp(font_path, baked.simulated_path) == 0) {
            VORN_LOG_T(TAG, "Font \"%s\": baked", font_path);
            unlock(instance);
            return baked.font;
        }
    }

    const lv_font_t* font;
    const ptrdiff_t index = stbds_shgeti(instance->loaded_fonts, font_path);
    if(index >= 0) {
        FontRegistryLoadedFontValue* value = &instance->loaded_fonts[index].value;
        // This also revives a cached font whose count had dropped to zero, without reading storage
        // again.
        value->references++;
        value->last_access = ++instance->access_counter;
        VORN_LOG_T(TAG, "Font \"%s\": references=%zu (+1)", font_path, value->references);
        font = value->loaded_data;
    } else if(lv_font_t* loaded = lv_binfont_create(font_path)) {
        FontRegistryLoadedFontValue value = {
            .loaded_data = loaded,
            .references = 1,
            .last_access = ++instance->access_counter,
            /* Taken here, under the lock: once it is released another
             * thread's insert may move the map or its eviction remove the
             * entry. */
            .estimated_memory_size = file_size(instance, font_path),
        };
        VORN_LOG_T(TAG, "Font \"%s\": references=1 (newly loaded)", font_path);
        stbds_shput(instance->loaded_fonts, font_path, value);
        // The new entry has one reference, so it cannot be the one evicted. The result comes from
        // `loaded` because both the insertion and the eviction may move entries.
        evict_one(instance);
        font = loaded;
    } else {
        VORN_LOG_W(TAG, "Font \"%s\" failed to load, using default", font_path);
        // The failure is not remembered in the map, so the next request for this path tries the
        // file again.
        font = font_registry_fallback;
    }

    unlock(instance);
    return font;
}

void font_registry_unload_font(FontRegistry* instance, const lv_font_t* const_font) {
    vorn_check(instance);
    vorn_check(const_font);
    for(const FontRegistryBaked& baked : font_registry_baked) {
        if(const_font == baked.font) {
            return;
        }
    }

    lock(instance);
    const ptrdiff_t count = stbds_shlen(instance->loaded_fonts);
    ptrdiff_t index = 0;
    // The map is keyed by path, so finding a font by its pointer takes a linear search.
    while(index < count && instance->loaded_fonts[index].value.loaded_data != const_font) {
        index++;
    }
    if(index == count) {
        vorn_crash("Font provided to `unload` is not loaded in this FontRegistry");
    }
    FontRegistryLoadedFont* entry = &instance->loaded_fonts[index];
    vorn_check(entry->value.references > 0); /* more unloads than loads */
    entry->value.references--;
    VORN_LOG_T(TAG, "Font \"%s\": references=%zu (-1)", entry->key, entry->value.references);
    // This may destroy the very font just given back, so the caller must not use it any more. The
    // choice goes by the last load, not by the last unload.
    evict_one(instance);
    unlock(instance);
}
