#include "update_task_general.h"

#include <string.h>
#include <strings.h>

#include <vorn_hal_flash.h>
#include <vorn_hal_power.h>

#include <toolbox/path.h>
#include <toolbox/tar/tar_archive.h>
#include <toolbox/update_lib/dfu_file.h>
#include <toolbox/update_lib/resources/manifest.h>
#include <toolbox/update_lib/update_config.h>
#include <updater/session/session_config.h>
#include <updater/sl_updater/sl_updater.h>
#include <updater/update_executor/worker/update_task_i.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "UpdExecTask"

static const DfuValidationParams update_task_dfu_params = {
    .vendor = UPDATE_TASK_DFU_VENDOR,
    .product = UPDATE_TASK_DFU_PRODUCT,
    .device = UPDATE_TASK_DFU_DEVICE,
};

/* The context of the unpack hook, on the worker's stack while it unpacks. */
typedef struct {
    UpdateExecutorTask* update_task;
    TarArchive* archive;
} TarUnpackProgress;

static const UpdateManifest* update_task_manifest(UpdateExecutorTask* task) {
    return update_config_get_manifest(task->config);
}

static const char* update_task_manifest_path(UpdateExecutorTask* task, UpdateManifestPath field) {
    return vorn_string_get_cstr(updater_manifest_get_path(update_task_manifest(task), field));
}

/* `part` × 100 / `whole` as a percentage, in 64 bits so that positions in
 * large files cannot overflow it. */
static uint8_t update_task_percent(uint64_t part, uint64_t whole) {
    vorn_check(whole > 0);
    uint64_t percent = part * 100u / whole;
    return static_cast<uint8_t>(percent > 100u ? 100u : percent);
}

/* ---- DFU write and verify ---- */

static void update_task_file_progress(uint8_t progress, void* context) {
    update_executor_task_set_progress(
        static_cast<UpdateExecutorTask*>(context), UpdateExecutorTaskStageProgress, progress
    );
}

/* The address of page `i_page`, when a block of `length` bytes there lies
 * wholly below the flash's free end. Page indices are 16 bits wide, so every
 * page of the flash can be named; a page past its end fails the step instead
 * of landing anywhere else. */
static bool update_task_flash_page_address(uint16_t i_page, uint16_t length, size_t* address) {
    const size_t base = vorn_hal_flash_get_base();
    const size_t page_size = vorn_hal_flash_get_page_size();
    const size_t end = reinterpret_cast<size_t>(vorn_hal_flash_get_free_end_address());
    const size_t page_address = base + static_cast<size_t>(i_page) * page_size;
    if(length > page_size || page_address >= end || end - page_address < length) {
        VORN_LOG_E(
            TAG,
            "Flash page %u (length %u) lies past the flash's end 0x%08X",
            i_page,
            length,
            static_cast<unsigned>(end)
        );
        return false;
    }
    *address = page_address;
    return true;
}

static bool update_task_flash_program_page(uint16_t i_page, const uint8_t* update_block, uint16_t update_block_len) {
    size_t address;
    if(!update_task_flash_page_address(i_page, update_block_len, &address)) {
        return false;
    }
    VORN_LOG_D(
        TAG,
        "Programming flash page %u at address 0x%08X with update block of length %u",
        i_page,
        static_cast<unsigned>(address),
        update_block_len
    );
    /* Erases the page first; a hardware failure there never returns. */
    vorn_hal_flash_program_page(i_page, update_block, update_block_len);
    return true;
}

static bool update_task_compare_flash(uint16_t i_page, const uint8_t* update_block, uint16_t update_block_len) {
    size_t address;
    if(!update_task_flash_page_address(i_page, update_block_len, &address)) {
        return false;
    }
    VORN_LOG_D(
        TAG,
        "Comparing flash page %u at address 0x%08X with update block of length %u",
        i_page,
        static_cast<unsigned>(address),
        update_block_len
    );
    if(memcmp(reinterpret_cast<const void*>(address), update_block, update_block_len) != 0) {
        VORN_LOG_E(TAG, "Flash page %u differs from the update", i_page);
        return false;
    }
    return true;
}

bool update_task_write_dfu(UpdateExecutorTask* task) {
    vorn_check(task);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    bool ok = update_executor_task_open_file(task, update_task_manifest_path(task, UpdateManifestPathDfu));
    if(!ok) {
        VORN_LOG_E(TAG, "DFU open failed: %s", storage_error_get_desc(storage_file_get_error(task->file)));
    }
    if(ok) {
        ok = dfu_file_validate_crc(task->file, update_task_file_progress, task);
    }
    if(ok) {
        const uint8_t targets = dfu_file_validate_headers(task->file, &update_task_dfu_params);
        VORN_LOG_I(TAG, "DFU targets: %u", targets);
        ok = targets > 0;
        DfuUpdateTask dfu_task = {
            .task_cb = update_task_flash_program_page,
            .progress_cb = update_task_file_progress,
            /* The header check placed every element in the flash. */
            .address_cb = NULL,
            .context = task,
        };
        if(ok) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
            ok = dfu_file_process_targets(&dfu_task, task->file, targets);
        }
        if(ok) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
            dfu_task.task_cb = update_task_compare_flash;
            ok = dfu_file_process_targets(&dfu_task, task->file, targets);
        }
    }
    if(storage_file_is_open(task->file)) {
        storage_file_close(task->file);
    }
    return ok;
}

/* ---- SiWx917 uploads ---- */

static void update_task_917_progress(SlUpdaterProgressPhase phase, uint8_t percentage, void* context) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(context);
    switch(phase) {
    case SlUpdaterProgressPhaseUploading:
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
        break;
    case SlUpdaterProgressPhaseAwaitingInstall:
        /* Once per upload: a later attempt's install wait stays where an
         * earlier one moved it. */
        if(task->state.stage == UpdateExecutorTaskStage917RadioWrite) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioInstall, 0);
        } else if(task->state.stage == UpdateExecutorTaskStage917Write) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917Install, 0);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
        break;
    case SlUpdaterProgressPhaseNone:
        break;
    }
}

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    vorn_check(task);
    const char* kind = use_stack_image ? "917 NWP" : "917 FW";
    const char* path =
        update_task_manifest_path(task, use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917);
    const uint8_t install_timeout_s =
        use_stack_image ? UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S : UPDATE_TASK_917_FW_INSTALL_TIMEOUT_S;
    VORN_LOG_I(TAG, "Starting %s update from: %s", kind, path);
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0
    );

    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, update_task_917_progress, task);
    bool ok = false;
    for(int attempt = 1; attempt <= UPDATE_TASK_917_ATTEMPTS; attempt++) {
        const int throttle = attempt - 1;
        VORN_LOG_I(
            TAG,
            "Attempt %d/%d for %s update (baud_throttle_ratio: %d)",
            attempt,
            UPDATE_TASK_917_ATTEMPTS,
            kind,
            throttle
        );
        const SlUpdaterStatus status =
            sl_updater_run(updater, path, use_stack_image, install_timeout_s, static_cast<uint8_t>(throttle));
        if(status == SlUpdaterStatusOk) {
            VORN_LOG_I(TAG, "%s flashed", kind);
            ok = true;
            break;
        }
        /* Another attempt cannot change these. */
        if(status == SlUpdaterStatusFileNotFound || status == SlUpdaterStatusImageTooLarge) {
            break;
        }
        VORN_LOG_W(TAG, "%s update attempt %d failed", kind, attempt);
        if(attempt == UPDATE_TASK_917_ATTEMPTS) {
            VORN_LOG_E(TAG, "%s update failed after all retries", kind);
        }
    }
    sl_updater_free(updater);

    if(ok) {
        update_executor_task_set_progress(
            task, use_stack_image ? UpdateExecutorTaskStage917RadioInstall : UpdateExecutorTaskStage917Install, 100
        );
    }
    return ok;
}

/* ---- Resources ---- */

/* The update's own files: the pointer file, the session file and the
 * package's folder (from the pointer file; empty when it cannot be read).
 * Neither the new archive nor a resources manifest may touch them. */
typedef struct {
    const char* paths[4];
    VornString* package_folder;
} UpdateTaskReservedPaths;

/* The reserved paths for a package in `package_folder` (NULL: none known),
 * ending with NULL. */
static void update_task_reserved_list(const char* package_folder, const char* paths[4]) {
    paths[0] = UPDATE_CONFIG_POINTER_FILE_PATH;
    paths[1] = UPDATER_SESSION_CONFIG_PATH;
    paths[2] = package_folder;
    paths[3] = NULL;
}

static void update_task_reserved_paths_read(Storage* storage, UpdateTaskReservedPaths* reserved) {
    reserved->package_folder = vorn_string_alloc();
    VornString* manifest_path = vorn_string_alloc();
    if(update_config_read_pointer_file(storage, manifest_path)) {
        path_extract_dirname(vorn_string_get_cstr(manifest_path), reserved->package_folder);
    }
    vorn_string_free(manifest_path);
    update_task_reserved_list(
        vorn_string_empty(reserved->package_folder) ? NULL : vorn_string_get_cstr(reserved->package_folder),
        reserved->paths
    );
}

/* `path` is a reserved path or lies inside one (FAT names ignore case). */
static bool update_task_path_is_reserved(const UpdateTaskReservedPaths* reserved, const char* path) {
    for(const char* const* r = reserved->paths; *r; r++) {
        const size_t length = strlen(*r);
        if(strncasecmp(path, *r, length) == 0 && (path[length] == '\0' || path[length] == '/')) {
            return true;
        }
    }
    return false;
}

static void update_task_remove(UpdateExecutorTask* task, const UpdateTaskReservedPaths* reserved, const char* path) {
    if(update_task_path_is_reserved(reserved, path)) {
        VORN_LOG_W(TAG, "Keeping %s: the update needs it", path);
        return;
    }
    const FS_Error error = storage_common_remove(task->storage, path);
    if(error != FSE_OK && error != FSE_NOT_EXIST) {
        VORN_LOG_E(TAG, "%s remove failed, cause %s", path, storage_error_get_desc(error));
    }
}

void update_task_cleanup_resources(UpdateExecutorTask* task) {
    vorn_check(task);
    ResourceManifestReader* reader = resource_manifest_reader_alloc(task->storage);
    VORN_LOG_D(TAG, "Cleaning up old manifest");
    if(!resource_manifest_reader_open(reader, UPDATE_TASK_RESOURCES_MANIFEST)) {
        VORN_LOG_W(TAG, "No existing manifest");
        resource_manifest_reader_free(reader);
        return;
    }

    /* Both counts start at 1: the divisors are never 0 and the last entry
     * reports less than 100 %. */
    uint32_t n_dir_entries = 1;
    uint32_t n_file_entries = 1;
    ResourceManifestEntry* entry;
    while((entry = resource_manifest_reader_next(reader)) != NULL) {
        if(entry->type == ResourceManifestEntryTypeDirectory) {
            n_dir_entries++;
        } else if(entry->type == ResourceManifestEntryTypeFile) {
            n_file_entries++;
        }
    }

    UpdateTaskReservedPaths reserved;
    update_task_reserved_paths_read(task->storage, &reserved);
    VornString* path = vorn_string_alloc();
    resource_manifest_rewind(reader);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
    uint32_t i_file = 0;
    while((entry = resource_manifest_reader_next(reader)) != NULL) {
        if(entry->type != ResourceManifestEntryTypeFile) {
            continue;
        }
        update_executor_task_set_progress(
            task, UpdateExecutorTaskStageProgress, update_task_percent(i_file++, n_file_entries)
        );
        path_concat(UPDATE_TASK_RESOURCES_ROOT, vorn_string_get_cstr(entry->name), path);
        VORN_LOG_D(TAG, "Removing %s", vorn_string_get_cstr(path));
        update_task_remove(task, &reserved, vorn_string_get_cstr(path));
    }

    /* Backwards, so that inner folders go before the folders that hold
     * them. */
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
    uint32_t i_dir = 0;
    while((entry = resource_manifest_reader_previous(reader)) != NULL) {
        if(entry->type != ResourceManifestEntryTypeDirectory) {
            continue;
        }
        update_executor_task_set_progress(
            task, UpdateExecutorTaskStageProgress, update_task_percent(i_dir++, n_dir_entries)
        );
        path_concat(UPDATE_TASK_RESOURCES_ROOT, vorn_string_get_cstr(entry->name), path);
        VORN_LOG_D(TAG, "Removing folder %s", vorn_string_get_cstr(path));
        update_task_remove(task, &reserved, vorn_string_get_cstr(path));
    }
    vorn_string_free(path);
    vorn_string_free(reserved.package_folder);
    resource_manifest_reader_free(reader);
}

/* Progress of the unpack from the archive's read position; never skips an
 * entry. */
static bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    (void)name;
    (void)is_directory;
    TarUnpackProgress* progress = static_cast<TarUnpackProgress*>(context);
    int32_t processed = 0;
    int32_t total = 0;
    if(tar_archive_get_read_progress(progress->archive, &processed, &total) && processed >= 0 && total >= 0) {
        update_executor_task_set_progress(
            progress->update_task,
            UpdateExecutorTaskStageProgress,
            update_task_percent(static_cast<uint64_t>(processed), static_cast<uint64_t>(total) + 1u)
        );
    }
    return true;
}

/* The bytes the cleanup frees: every file "/ext/Manifest" lists that
 * exists, rounded up to whole clusters. */
static uint64_t update_task_cleanup_space(Storage* storage, uint32_t cluster_bytes) {
    ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
    uint64_t space = 0;
    if(resource_manifest_reader_open(reader, UPDATE_TASK_RESOURCES_MANIFEST)) {
        VornString* path = vorn_string_alloc();
        ResourceManifestEntry* entry;
        while((entry = resource_manifest_reader_next(reader)) != NULL) {
            FileInfo info;
            path_concat(UPDATE_TASK_RESOURCES_ROOT, vorn_string_get_cstr(entry->name), path);
            if(entry->type == ResourceManifestEntryTypeFile &&
               storage_common_stat(storage, vorn_string_get_cstr(path), &info) == FSE_OK && !file_info_is_dir(&info)) {
                space += (info.size + cluster_bytes - 1u) / cluster_bytes * cluster_bytes;
            }
        }
        vorn_string_free(path);
    }
    resource_manifest_reader_free(reader);
    return space;
}

bool update_task_check_resources(Storage* storage, TarArchive* archive, const char* package_folder) {
    vorn_check(storage && archive && package_folder);
    SDInfo info;
    uint64_t free_space = 0;
    if(storage_sd_info(storage, UPDATE_TASK_RESOURCES_ROOT, &info) != FSE_OK || info.cluster_size == 0 ||
       storage_common_fs_info(storage, UPDATE_TASK_RESOURCES_ROOT, NULL, &free_space) != FSE_OK) {
        VORN_LOG_E(TAG, "Cannot read the free space of %s", UPDATE_TASK_RESOURCES_ROOT);
        return false;
    }
    const uint32_t cluster_bytes = static_cast<uint32_t>(info.cluster_size) * info.sector_size;
    const char* reserved[4];
    update_task_reserved_list(package_folder, reserved);
    const TarArchiveWalkRules rules = {reserved, cluster_bytes};
    uint64_t needed = 0;
    if(!tar_archive_walk(archive, UPDATE_TASK_RESOURCES_ROOT, NULL, &rules, &needed)) {
        return false;
    }
    const uint64_t available = free_space + update_task_cleanup_space(storage, cluster_bytes);
    if(needed > available) {
        VORN_LOG_E(
            TAG,
            "Resources need %llu KiB, %s will have %llu KiB free",
            static_cast<unsigned long long>(needed / 1024u),
            UPDATE_TASK_RESOURCES_ROOT,
            static_cast<unsigned long long>(available / 1024u)
        );
        return false;
    }
    return true;
}

bool update_task_handle_resources(UpdateExecutorTask* task) {
    vorn_check(task);
    const char* archive_path = update_task_manifest_path(task, UpdateManifestPathResources);
    TarArchive* archive = tar_archive_alloc(task->storage);
    UpdateTaskReservedPaths reserved;
    update_task_reserved_paths_read(task->storage, &reserved);
    /* Nothing is removed unless the whole new set can be unpacked. The
     * archive may be plain, gzip or heatshrink: its kind is detected. */
    bool ok = tar_archive_open(archive, archive_path, TarOpenModeReadAuto);
    if(!ok) {
        VORN_LOG_E(TAG, "Cannot open resources archive %s", archive_path);
    } else {
        const char* package_folder = reserved.paths[2];
        ok = package_folder && update_task_check_resources(task->storage, archive, package_folder);
        if(ok) {
            update_task_cleanup_resources(task);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        if(ok) {
            TarUnpackProgress progress = {task, archive};
            tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &progress);
            ok = tar_archive_unpack_to(archive, UPDATE_TASK_RESOURCES_ROOT, NULL);
        }
        if(!ok) {
            VORN_LOG_E(TAG, "Resources unpack failed");
        }
    }
    vorn_string_free(reserved.package_folder);
    tar_archive_free(archive);
    return ok;
}

/* ---- The worker ---- */

int32_t update_executor_task_worker_general(void* context) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(context);
    vorn_check(task);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    bool ok = update_executor_task_parse_manifest(task);
    const uint8_t groups = task->state.groups;
    if(ok && (groups & UpdateExecutorTaskStageGroupFirmware)) {
        ok = update_task_write_dfu(task);
    }
    if(ok && (groups & UpdateExecutorTaskStageGroup917Radio)) {
        ok = update_task_write_917(task, true);
    }
    if(ok && (groups & UpdateExecutorTaskStageGroup917)) {
        ok = update_task_write_917(task, false);
    }
    if(ok && (groups & UpdateExecutorTaskStageGroupResources)) {
        ok = update_task_handle_resources(task);
    }

    /* Whatever happened, the co-processor runs its firmware again before the
     * run's last report. */
    vorn_hal_power_reset_917(false);
    if(!ok) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        return -1;
    }
    update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
    return 0;
}
