#include "package.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "dfu_image.h"
#include <toolbox/path.h>
#include <toolbox/update_lib/dfu_file.h>
#include <toolbox/update_lib/update_config.h>
#include <updater/session/session_config.h>
#include <updater/update_executor/worker/update_task_i.h>
#include <vorn/core/string.h>
#include <vorn_hal_flash.h>
#include <vorn_hal_version.h>

namespace fs = std::filesystem;

namespace {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned, so those from 0x80 up are not negative and miss the control
    // character branch; UTF-8 text passes through unchanged.
    for(unsigned char c : text) {
        if(c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if(c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Control characters as C escapes, for paths shown on one line.
std::string visible(const std::string& text) {
    std::string out;
    for(unsigned char c : text) {
        if(c == '\n') {
            out += "\\n";
        } else if(c == '\r') {
            out += "\\r";
        } else if(c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The stage and progress the update task would hold.
struct Progress {
    uint8_t stage = 0;
    uint8_t progress = 0;

    // Clears the progress as well, so a failure before the first on_progress call of a stage shows
    // 0 and not the last value of the stage before.
    void enter(uint8_t s) {
        stage = s;
        progress = 0;
    }
    // The status text of a failure here: text and "#[stage-progress]".
    std::string failure() const {
        // The text is chosen by stage and progress together, so both must be up to date before the
        // step that can fail, not after it.
        const char* text = update_task_error_describe(static_cast<UpdateExecutorTaskStage>(stage), progress);
        return std::string(text) + " #[" + std::to_string(stage) + "-" + std::to_string(progress) + "]";
    }
};

// The context must be a Progress: package_check_dfu passes the same object to the CRC check and to
// the update task, so one failure() call serves both.
void on_progress(uint8_t progress, void* context) {
    static_cast<Progress*>(context)->progress = progress;
}

// Where the page hooks log their calls. The hooks have no context parameter, so package_check_dfu
// points this at the list of the running pass; it must be set before a hook runs.
std::vector<PageCall>* g_page_calls;

// Hook of the first pass. It answers true whatever happens, so a page that did not take its data
// is only noticed by compare_page in the second pass.
bool program_page(uint16_t page, const uint8_t* block, uint16_t length) {
    g_page_calls->push_back({page, length});
    vorn_hal_flash_program_page(page, block, length);
    return true;
}

bool compare_page(uint16_t page, const uint8_t* block, uint16_t length) {
    g_page_calls->push_back({page, length});
    // The flash is read directly through its mapped address: page 3 with 8192-byte pages lies
    // 24576 bytes above the base. Only the block's own length is compared, so the rest of a partly
    // filled page does not matter.
    uintptr_t address = vorn_hal_flash_get_base() + static_cast<uintptr_t>(page) * vorn_hal_flash_get_page_size();
    return memcmp(reinterpret_cast<const void*>(address), block, length) == 0;
}

bool address_in_flash(size_t address) {
    // The free end address itself is already outside the range.
    return address >= vorn_hal_flash_get_base() &&
           address < reinterpret_cast<uintptr_t>(vorn_hal_flash_get_free_end_address());
}

} // namespace

std::string package_put_file(Storage* storage, const std::string& path, const std::string& local) {
    std::ifstream in(local, std::ios::binary);
    if(!in) {
        return local + ": cannot read";
    }
    File* file = storage_file_alloc(storage);
    std::string error;
    if(!storage_file_open(file, path.c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        error = path + ": " + storage_error_get_desc(storage_file_get_error(file));
    }
    std::vector<char> buffer(64 * 1024);
    // A file that failed to open on the card skips the loop because the error is already set. The
    // last read comes up short and ends the loop, but its bytes still count: 150000 bytes go over
    // as 65536, 65536 and 18928. An empty host file gives an empty file on the card.
    while(error.empty() && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        size_t count = static_cast<size_t>(in.gcount());
        if(count && storage_file_write(file, buffer.data(), count) != count) {
            // A short write without an error code from the storage is taken as a full card.
            FS_Error e = storage_file_get_error(file);
            error = path + ": " + (e == FSE_OK ? "card full" : storage_error_get_desc(e));
        }
    }
    // The file is closed even after a failed write, but a close error is reported only when there
    // is no earlier one, so the first cause is kept.
    if(storage_file_is_open(file) && !storage_file_close(file) && error.empty()) {
        error = path + ": " + storage_error_get_desc(storage_file_get_error(file));
    }
    storage_file_free(file);
    return error;
}

namespace {

std::string write_card_text(Storage* storage, const std::string& path, const std::string& text) {
    File* file = storage_file_alloc(storage);
    std::string error;
    if(!storage_file_open(file, path.c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS) ||
       storage_file_write(file, text.data(), text.size()) != text.size()) {
        error = path + ": " + storage_error_get_desc(storage_file_get_error(file));
    }
    // The open may have succeeded and the write failed, so the file can still be open here. The
    // error text was taken before closing.
    if(storage_file_is_open(file)) {
        storage_file_close(file);
    }
    storage_file_free(file);
    return error;
}

// Never throws: it runs on the device's worker thread.
std::string install_tree(Storage* storage, const fs::path& local, const std::string& path) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // The error_code forms of the iterator keep a host error from becoming an exception. The loop
    // stops on the first error, and ec is looked at before any entry is copied.
    for(fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if(ec) {
        return local.string() + ": " + ec.message();
    }
    // Directory order differs between hosts; sorting makes the copy order, and so the first error
    // reported, repeatable.
    std::sort(entries.begin(), entries.end());
    for(const fs::path& entry : entries) {
        std::string target = path + "/" + entry.filename().string();
        std::string error;
        if(fs::is_directory(entry, ec)) {
            if(!storage_simply_mkdir(storage, target.c_str())) {
                return target + ": cannot make the folder";
            }
            // The folder has been made on the card by now, so the files and folders below it have
            // somewhere to go.
            error = install_tree(storage, entry, target);
        } else {
            error = package_put_file(storage, target, entry.string());
        }
        if(!error.empty()) {
            return error;
        }
    }
    return "";
}

} // namespace

std::string package_manifest_json(const PackageManifest& m) {
    std::string json = "{\n";
    json += "\t\"version\": " + std::to_string(UPDATE_MANIFEST_VERSION) + ",\n";
    json += "\t\"target\": " + std::to_string(m.target) + ",\n";
    json += "\t\"updater_stage\": " + json_string(m.stage) + ",\n";
    // No comma here: each optional member below brings its own in front, so the JSON stays valid
    // when all of them are absent.
    json += "\t\"updater_stage_crc32\": " + std::to_string(m.stage_crc32);
    const std::pair<const char*, const std::string*> paths[] = {
        {"updater_dfu", &m.dfu},
        {"updater_sil_radio_fw", &m.radio},
        {"updater_sil_fw", &m.firmware},
        {"updater_resources", &m.resources},
        {"update_name", &m.name},
    };
    for(const auto& [key, value] : paths) {
        // An empty path leaves the member out altogether instead of writing an empty string.
        if(!value->empty()) {
            json += ",\n\t\"" + std::string(key) + "\": " + json_string(*value);
        }
    }
    return json + "\n}\n";
}

std::string package_session_json(const PackageGroups& g) {
    auto member = [](const char* key, bool on) { return "\t\"" + std::string(key) + "\": " + (on ? "true" : "false"); };
    return "{\n" + member("do_update_u5_firmware", g.dfu) + ",\n" + member("do_update_917_firmware", g.firmware) +
           ",\n" + member("do_update_917_radio_stack", g.radio) + ",\n" + member("do_update_resources", g.resources) +
           "\n}\n";
}

std::string
package_install(Storage* storage, const fs::path& dir, const std::string& into, const std::string& session_json) {
    if(!storage_simply_mkpath(storage, into.c_str())) {
        return into + ": cannot make the folder";
    }
    std::string error = install_tree(storage, dir, into);
    if(error.empty()) {
        error = write_card_text(storage, UPDATE_CONFIG_POINTER_FILE_PATH, into + "/" + kManifestName);
    }
    if(error.empty() && !session_json.empty()) {
        error = write_card_text(storage, UPDATER_SESSION_CONFIG_PATH, session_json);
    } else if(error.empty()) {
        FS_Error removed = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
        if(removed != FSE_OK && removed != FSE_NOT_EXIST) {
            error = std::string(UPDATER_SESSION_CONFIG_PATH) + ": " + storage_error_get_desc(removed);
        }
    }
    return error;
}

DfuCheckResult package_check_dfu(Storage* storage, const std::string& path) {
    DfuCheckResult result;
    Progress progress;
    progress.enter(UpdateExecutorTaskStageValidateDFUImage);
    File* file = storage_file_alloc(storage);
    const DfuValidationParams identity = {kDfuVendor, kDfuProduct, kDfuDevice};
    if(!storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING)) {
        result.failure = progress.failure();
        result.detail = path + ": " + storage_error_get_desc(storage_file_get_error(file));
    } else if(!dfu_file_validate_crc(file, on_progress, &progress)) {
        result.failure = progress.failure();
        result.detail = "the CRC-32 over the whole file is not 0xFFFFFFFF: a wrong suffix CRC or a damaged file";
    } else if((result.targets = dfu_file_validate_headers(file, &identity)) == 0) {
        result.failure = progress.failure();
        // The device's log names the refused field.
    } else {
        DfuUpdateTask task = {program_page, on_progress, address_in_flash, &progress};
        progress.enter(UpdateExecutorTaskStageFlashWrite);
        g_page_calls = &result.written;
        bool ok = dfu_file_process_targets(&task, file, static_cast<uint8_t>(result.targets));
        if(ok) {
            progress.enter(UpdateExecutorTaskStageFlashValidate);
            task.task_cb = compare_page;
            g_page_calls = &result.compared;
            ok = dfu_file_process_targets(&task, file, static_cast<uint8_t>(result.targets));
        }
        g_page_calls = nullptr;
        if(!ok) {
            result.failure = progress.failure();
        }
    }
    storage_file_free(file);
    return result;
}

CheckResult package_check(Storage* storage) {
    CheckResult result;
    Progress progress;
    progress.enter(UpdateExecutorTaskStageReadManifest);
    auto fail = [&](const std::string& detail) {
        result.failure = progress.failure();
        result.detail = detail;
        return result;
    };

    progress.progress = 5;
    if(!vorn_hal_version_check_target_match()) {
        return fail(
            "the device's hardware target is " + std::to_string(vorn_hal_version_get_hw_target()) +
            ", this updater serves " + std::to_string(VORN_HAL_VERSION_TARGET)
        );
    }
    progress.progress = 15;
    VornString* manifest_path = vorn_string_alloc();
    bool pointer_ok = update_config_read_pointer_file(storage, manifest_path);
    std::string manifest = vorn_string_get_cstr(manifest_path);
    vorn_string_free(manifest_path);
    if(!pointer_ok) {
        return fail("");
    }
    result.notes.push_back("pointer file names " + visible(manifest));

    UpdaterSessionConfig session;
    updater_session_config_load(&session);

    progress.progress = 25;
    UpdateConfig* config = update_config_alloc();
    UpdateConfigValidation validation = update_config_load(config, manifest.c_str());
    if(validation != UpdateConfigValidationOK) {
        update_config_free(config);
        return fail("");
    }
    progress.progress = 35;
    const UpdateManifest* loaded = update_config_get_manifest(config);
    progress.progress = 45;
    struct Group {
        const char* name;
        bool enabled;
        UpdateManifestPath path;
        uint8_t checkpoint;
    } const groups[] = {
        {"main firmware (DFU)", session.do_update_u5_firmware, UpdateManifestPathDfu, 55},
        {"917 firmware", session.do_update_917_firmware, UpdateManifestPath917, 65},
        {"917 radio stack", session.do_update_917_radio_stack, UpdateManifestPath917Radio, 75},
        {"resources", session.do_update_resources, UpdateManifestPathResources, 90},
    };
    std::string dfu_path;
    std::string resources_path;
    for(const Group& group : groups) {
        std::string path = vorn_string_get_cstr(updater_manifest_get_path(loaded, group.path));
        if(path.empty()) {
            result.notes.push_back(std::string(group.name) + ": not in the package");
            continue;
        }
        if(!group.enabled) {
            result.notes.push_back(std::string(group.name) + ": switched off by the session file");
            continue;
        }
        progress.progress = group.checkpoint;
        if(!storage_file_exists(storage, path.c_str())) {
            update_config_free(config);
            return fail(path + " does not exist");
        }
        result.notes.push_back(std::string(group.name) + ": " + path);
        if(group.path == UpdateManifestPathDfu) {
            dfu_path = path;
        } else if(group.path == UpdateManifestPathResources) {
            resources_path = path;
        }
    }
    update_config_free(config);

    if(!dfu_path.empty()) {
        DfuCheckResult dfu = package_check_dfu(storage, dfu_path);
        if(!dfu.failure.empty()) {
            result.failure = dfu.failure;
            result.detail = dfu.detail;
            return result;
        }
        result.notes.push_back(
            "DFU file: " + std::to_string(dfu.targets) + " target(s), " + std::to_string(dfu.written.size()) +
            " page(s) written and verified"
        );
    }
    if(!resources_path.empty()) {
        progress.enter(UpdateExecutorTaskStageResourcesFileUnpack);
        VornString* package_folder = vorn_string_alloc();
        path_extract_dirname(manifest.c_str(), package_folder);
        TarArchive* archive = tar_archive_alloc(storage);
        bool ok = tar_archive_open(archive, resources_path.c_str(), TarOpenModeReadAuto) &&
                  update_task_check_resources(storage, archive, vorn_string_get_cstr(package_folder));
        tar_archive_free(archive);
        vorn_string_free(package_folder);
        if(!ok) {
            return fail("");
        }
        result.notes.push_back("resources: the archive unpacks into /ext");
    }
    return result;
}
