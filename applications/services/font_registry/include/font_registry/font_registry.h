/* The font registry: turns a font file path into a font of the graphics
 * library, shared by every user. Three built-in fonts answer to fixed paths
 * without touching storage; any other path is loaded once as a font file,
 * counted per user and kept in a small cache after its last user lets go.
 * A font that cannot be loaded is replaced by the built-in 5-pixel font.
 * Every call may come from any thread. */
#pragma once

#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FONT_REGISTRY "font_registry"

typedef struct FontRegistry FontRegistry;

/* The on-start hook: creates the registry (it opens "storage") and
 * publishes it as RECORD_FONT_REGISTRY. `arg` is unused; returns 0. */
int font_registry_startup(void* arg);

/* The font for `font_path` (the library's file-system path; without a drive
 * letter it is a storage path). Give it back with font_registry_unload_font.
 * Neither argument may be NULL. */
const lv_font_t* font_registry_load_font(FontRegistry* instance, const char* font_path);

/* Gives back a font from font_registry_load_font. Crashes for a font the
 * registry never handed out. */
void font_registry_unload_font(FontRegistry* instance, const lv_font_t* const_font);

#ifdef __cplusplus
}
#endif
