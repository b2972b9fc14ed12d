#include "storage_path.h"

#include <string.h>

#include <storage/storage.h>
#include <vorn/core/check.h>

StorageType storage_get_type_by_path(const VornString* path) {
    const char* p = vorn_string_get_cstr(path);
    if(vorn_string_size(path) > 4 && p[4] != '/') {
        return ST_MAX;
    }
    if(strncmp(p, STORAGE_EXT_PATH_PREFIX, 4) == 0) {
        return ST_EXT;
    }
    if(strncmp(p, STORAGE_BKP_PATH_PREFIX, 4) == 0) {
        return ST_BKP;
    }
    return ST_MAX;
}

static bool storage_path_is_separator(char c) {
    return c == '/' || c == '\\';
}

void storage_path_normalise(const VornString* path, VornString* normalised) {
    vorn_check(path && normalised && path != normalised);
    const char* p = vorn_string_get_cstr(path);
    vorn_string_set_str(normalised, "");
    while(*p) {
        if(storage_path_is_separator(*p)) {
            while(storage_path_is_separator(*p)) {
                p++;
            }
            if(*p) {
                vorn_string_push_back(normalised, '/');
            }
            continue;
        }
        size_t length = 0;
        while(p[length] && !storage_path_is_separator(p[length])) {
            length++;
        }
        size_t kept = length;
        while(kept && (p[kept - 1] == '.' || p[kept - 1] == ' ')) {
            kept--;
        }
        for(size_t i = 0; i < kept; i++) {
            vorn_string_push_back(normalised, p[i]);
        }
        p += length;
    }
}
