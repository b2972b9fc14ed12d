/* A contact sheet of a run's panel pictures: every distinct picture of a
 * `--screens` folder side by side in time order, each halved in size and
 * labelled with the simulated time it was taken. */
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct {
    uint32_t pictures; /* numbered pictures read */
    uint32_t distinct; /* pictures on the sheet: each first of its kind */
    uint32_t width;    /* the sheet's size */
    uint32_t height;
} ContactSheetInfo;

/* Reads the pictures DIR/MS.png (MS the simulated milliseconds: digits only;
 * other files are left alone), all of one size, drops each that repeats an
 * earlier one, and writes the rest, `columns` a row, as an RGB PNG to
 * `out_path`. False, with the reason in `error`, when there is no picture,
 * one cannot be read, sizes differ or the sheet cannot be written. */
bool contact_sheet_make(
    const char* dir, const char* out_path, uint32_t columns, ContactSheetInfo* info, char* error, size_t error_size
);
