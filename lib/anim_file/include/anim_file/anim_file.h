/* Animation files: a header, named sections (frame ranges) and delta
 * frames, each a change mask plus the new values of the changed pixels.
 * An AnimFile plays a section frame by frame into a caller's 32-bit BGRA
 * buffer that keeps the previous frame wherever the mask marks no change.
 * The byte layout is documented in lib/anim_file/README.md. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <anim_file/anim_file_format.h>
#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    AnimFileOptionNone = 0,
    AnimFileOptionIntermediateInternalBuffer = 1,
    AnimFileOptionMAX,
} AnimFileOption;

typedef struct {
    size_t width;
    size_t height;
    size_t fps;
    size_t frames;
} AnimFileInfo;

typedef enum {
    AnimFileFrameFlagNone = 0,
    AnimFileFrameFlagError = 1,
    AnimFileFrameFlagLast = 2,
    AnimFileFrameFlagFinished = 4,
    AnimFileFrameFlagLooping = 8,
    AnimFileFrameFlagSwitchToRequested = 16,
    AnimFileFrameFlagNoChange = 32,
} AnimFileFrameFlag;

typedef struct {
    AnimFileFrameFlag flags;
    size_t index; /* the frame index as it stood before the step */
} AnimFileFrameInfo;

typedef enum {
    AnimFilePlayFlagNone = 0,
    AnimFilePlayFlagFinishCurrent = 1,
    AnimFilePlayFlagLoop = 2,
} AnimFilePlayFlag;

typedef struct AnimFile AnimFile;

/* Opens and checks `path`; NULL (and one error log line) on any file or
 * validation error. `storage` and `path` must be given, `options` below
 * AnimFileOptionMAX (checked). The "default" section is requested. */
AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options);
/* Closes the file and frees everything but the caller's output buffer. */
void anim_file_free(AnimFile* anim);

AnimFileInfo anim_file_info(const AnimFile* anim);

/* The output, width * height * 4 bytes of BGRA; must be set before the
 * first frame. A size other than the file's needs
 * AnimFileOptionIntermediateInternalBuffer (checked). */
void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, void* buffer);

/* Requests the section `name`: at once, or with
 * AnimFilePlayFlagFinishCurrent after the active range's last frame.
 * False when the name is absent or the section table cannot be walked. */
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);

/* Renders the next frame into the output buffer. */
AnimFileFrameInfo anim_file_frame(AnimFile* anim);

/* Sub-pixel offset of the output (with the intermediate option). */
void anim_file_set_offset(AnimFile* anim, float x, float y);

#ifdef __cplusplus
}
#endif
