// Update packages on the host and on a card: the manifest a package folder
// carries, putting a package onto a card, and the updater's own checks of
// an installed package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <storage/storage.h>

// The manifest members a package names; an empty path is no update of
// that kind. Paths are relative to the manifest's folder.
struct PackageManifest {
    uint8_t target = 0;
    uint32_t stage_crc32 = 0;
    std::string stage, dfu, radio, firmware, resources, name;
};

constexpr const char* kManifestName = "update.json";

// The manifest's JSON text (version 1, the CRC as a decimal number).
std::string package_manifest_json(const PackageManifest& manifest);

// The groups an install may restrict a run to (the session file's switches).
struct PackageGroups {
    bool dfu = true, firmware = true, radio = true, resources = true;
};

// The session file's JSON text for `groups`.
std::string package_session_json(const PackageGroups& groups);

// Copies the host file `local` to `path` on the card; answers an error
// text or "".
std::string package_put_file(Storage* storage, const std::string& path, const std::string& local);

// Copies the package folder `dir` to the card folder `into`, writes the
// pointer file naming into/update.json, and either writes the session file
// (`session_json` not empty) or removes a stale one. Runs on the device's
// worker thread; answers an error text or "".
std::string package_install(
    Storage* storage, const std::filesystem::path& dir, const std::string& into, const std::string& session_json
);

// One flash-page hook call of the DFU walk.
struct PageCall {
    uint16_t page;
    uint16_t length;
    bool operator==(const PageCall&) const = default;
};

struct DfuCheckResult {
    std::string failure; // the updater's status text ("" = passed)
    std::string detail;  // what went wrong, in plain words
    unsigned targets = 0;
    std::vector<PageCall> written;  // page hook calls of the programming pass
    std::vector<PageCall> compared; // and of the verify pass
};

// The DFU stage as the updater runs it on the file at `path`: CRC,
// headers, programming the (simulated) flash and verifying it.
DfuCheckResult package_check_dfu(Storage* storage, const std::string& path);

struct CheckResult {
    std::string failure;            // the updater's status text ("" = passed)
    std::string detail;             // what went wrong, in plain words
    std::vector<std::string> notes; // what was checked
};

// The manifest stage and (when selected) the DFU stage as the updater runs
// them on the card: pointer file, session file, manifest, package files.
// The SiWx917 stages are not run (their files must exist); the resources
// archive gets the resources stage's check before its cleanup. `detail` stays empty where the device's log tells the
// cause.
CheckResult package_check(Storage* storage);
