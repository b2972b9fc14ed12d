/* The registry's state (its tests read the entries). */
#pragma once

#include <font_registry/font_registry.h>
#include <storage/storage.h>
#include <vorn/core/mutex.h>

#include <stddef.h>

typedef struct {
    lv_font_t* loaded_data;
    size_t references;            /* current users */
    size_t last_access;           /* access_counter at the last load */
    size_t estimated_memory_size; /* the file's size in bytes, 0 if unknown */
} FontRegistryLoadedFontValue;

/* One entry of the stb_ds string map (the map keeps its own key copies). */
typedef struct {
    char* key;
    FontRegistryLoadedFontValue value;
} FontRegistryLoadedFont;

struct FontRegistry {
    Storage* storage;
    VornMutex* mutex;
    FontRegistryLoadedFont* loaded_fonts;
    size_t access_counter; /* increased on every load of a file font */
};

/* Entries kept at or above this size make every new load and every unload
 * evict one unused font. */
#define FONT_REGISTRY_CACHE_ENTRIES 8
