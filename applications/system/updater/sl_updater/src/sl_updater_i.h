/* SlUpdater internals shared with its tests and fuzz target: how received
 * text is matched against the bootloader's prompts and how much of it is
 * kept. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Unmatched text beyond this many bytes is cut down to its last
 * SL_UPDATER_RX_TEXT_KEEP bytes, which still hold the start of any prompt. */
#define SL_UPDATER_RX_TEXT_LIMIT 1024u
#define SL_UPDATER_RX_TEXT_KEEP 64u

/* Where `prompt` first occurs in the `size` bytes at `text`, which may hold
 * NUL bytes; SIZE_MAX when it does not. */
size_t sl_updater_prompt_find(const char* text, size_t size, const char* prompt);

/* Whether `prompt` occurs in `rx_string`; a match empties it. */
bool sl_updater_prompt_match(VornString* rx_string, const char* prompt);

/* Applies SL_UPDATER_RX_TEXT_LIMIT to unmatched text. */
void sl_updater_rx_text_limit(VornString* rx_string);

#ifdef __cplusplus
}
#endif
