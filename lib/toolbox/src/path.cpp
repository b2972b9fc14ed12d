#include <toolbox/path.h>

#include <vorn/core/check.h>

#define PATH_WHITE_SPACE " \n\r\t"

/* White space off both ends, then trailing "/" while longer than "/". */
static void path_clean(VornString* path) {
    vorn_string_trim(path, PATH_WHITE_SPACE);
    size_t size = vorn_string_size(path);
    while(size > 1 && vorn_string_get_char(path, size - 1) == '/') {
        size--;
    }
    vorn_string_left(path, size);
}

void path_append(VornString* path, const char* suffix) {
    vorn_check(path);
    vorn_check(suffix);
    path_clean(path);

    VornString* part = vorn_string_alloc_set_str(suffix);
    vorn_string_trim(part, PATH_WHITE_SPACE);
    vorn_string_trim(part, "/");

    if(vorn_string_cmp_str(path, "/") == 0) {
        vorn_string_cat(path, part);
    } else if(vorn_string_empty(path)) {
        vorn_string_set(path, part);
    } else {
        vorn_string_push_back(path, '/');
        vorn_string_cat(path, part);
    }
    vorn_string_free(part);
}

void path_concat(const char* path, const char* suffix, VornString* out_path) {
    vorn_check(path);
    vorn_check(out_path);
    vorn_string_set_str(out_path, path);
    path_append(out_path, suffix);
}

void path_extract_dirname(const char* path, VornString* dirname) {
    vorn_check(path);
    vorn_check(dirname);
    vorn_string_set_str(dirname, path);
    path_clean(dirname);
    size_t slash = vorn_string_search_rchar(dirname, '/', 0);
    if(slash != VORN_STRING_FAILURE) {
        vorn_string_left(dirname, slash);
    }
}
