#include <version/version.h>

/* The VERSION_BUILD_* values come from the build configuration. */
static const Version version = {
    .magic = VERSION_MAGIC,
    .major = VERSION_MAJOR,
    .minor = VERSION_MINOR,
    .git_hash = VERSION_BUILD_GIT_HASH,
    .git_branch = VERSION_BUILD_GIT_BRANCH,
    .build_date = VERSION_BUILD_DATE,
    .version = VERSION_BUILD_VERSION,
    .target = VERSION_BUILD_TARGET,
    .build_is_dirty = VERSION_BUILD_DIRTY,
    .firmware_origin = "Official",
    .git_origin = VERSION_BUILD_GIT_ORIGIN,
};

static const Version* version_or_own(const Version* v) {
    return v ? v : &version;
}

const Version* version_get(void) {
    return &version;
}

const char* version_get_githash(const Version* v) {
    return version_or_own(v)->git_hash;
}

const char* version_get_gitbranch(const Version* v) {
    return version_or_own(v)->git_branch;
}

const char* version_get_gitbranchnum(const Version* v) {
    (void)v;
    return "0";
}

const char* version_get_builddate(const Version* v) {
    return version_or_own(v)->build_date;
}

const char* version_get_version(const Version* v) {
    return version_or_own(v)->version;
}

uint8_t version_get_target(const Version* v) {
    return version_or_own(v)->target;
}

bool version_get_dirty_flag(const Version* v) {
    return version_or_own(v)->build_is_dirty;
}
