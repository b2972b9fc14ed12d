/* contact_sheet: one picture of a whole simulated run (see README.md). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gfx/lv_init.h>

#include "contact_sheet.h"

#define CONTACT_SHEET_DEFAULT_COLUMNS 6u

static const char contact_sheet_usage[] =
    "Usage: contact_sheet DIR [-o OUT] [--columns N]\n"
    "Puts every distinct picture DIR/MS.png of an 'updater_sim --screens DIR' run\n"
    "side by side in time order, halved, each labelled with its simulated time,\n"
    "and writes them to OUT (default DIR/contact-sheet.png), N a row (default 6).\n";

int main(int argc, char** argv) {
    const char* dir = NULL;
    const char* out = NULL;
    unsigned long columns = CONTACT_SHEET_DEFAULT_COLUMNS;
    for(int i = 1; i < argc; i++) {
        // Takes effect as soon as it is reached, so a bad argument before it still ends in an
        // error.
        if(strcmp(argv[i], "--help") == 0) {
            fputs(contact_sheet_usage, stdout);
            return 0;
        }
        char* end = NULL;
        // As the last argument, -o has no value and falls through to the usage error, as does a
        // second folder.
        if(strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if(strcmp(argv[i], "--columns") == 0 && i + 1 < argc) {
            columns = strtoul(argv[++i], &end, 10);
            // "6x" stops at the x, and an empty value parses as 0, so both are refused. The upper
            // limit also keeps the later cast to uint32_t exact.
            if(*end != '\0' || columns == 0 || columns > 1000) {
                fprintf(stderr, "contact_sheet: bad --columns '%s'\n", argv[i]);
                return 64;
            }
        } else if(argv[i][0] != '-' && !dir) {
            dir = argv[i];
        } else {
            fputs(contact_sheet_usage, stderr);
            return 64;
        }
    }
    if(!dir) {
        fputs(contact_sheet_usage, stderr);
        return 64;
    }
    char path[4096];
    // The default name does not start with a digit, so list_pictures passes over it when the same
    // folder is used again. `out` then points into `path`, which has to live until the last
    // printf.
    if(!out) {
        snprintf(path, sizeof(path), "%s/contact-sheet.png", dir);
        out = path;
    }
    // Must come before contact_sheet_make, which draws its labels through the graphics library.
    lv_init();
    ContactSheetInfo info;
    char error[512];
    if(!contact_sheet_make(dir, out, static_cast<uint32_t>(columns), &info, error, sizeof(error))) {
        fprintf(stderr, "contact_sheet: %s\n", error);
        return 1;
    }
    printf("%s: %u distinct of %u pictures, %u x %u\n", out, info.distinct, info.pictures, info.width, info.height);
    return 0;
}
