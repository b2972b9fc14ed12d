// Packs a folder into a resources archive: a POSIX ustar archive of every
// folder and file below it plus the resources manifest "Manifest" at its
// root (version, timestamp, one line per folder and per file with its size
// and MD5), optionally compressed with gzip or into the heatshrink container
// the device reads ("HSDS", version, window bits, look-ahead bits, data).
#pragma once

#include <cstdint>
#include <string>

enum class ResourcesCompression { None, Gzip, Heatshrink };

struct ResourcesPackOptions {
    ResourcesCompression compression = ResourcesCompression::None;
    uint8_t heatshrink_window_sz2 = 13;
    uint8_t heatshrink_lookahead_sz2 = 6;
    std::string version = "1";
    int64_t timestamp = 0; // the manifest's T line, seconds since 1970
};

// "none", "gzip" or "heatshrink"; false for anything else.
bool resources_compression_from_name(const std::string& name, ResourcesCompression* compression);

// Writes the archive of `folder` to `out`. Returns "" or what went wrong:
// a path that does not fit a ustar header (over 100 bytes it must split at
// a "/" into at most 155 + 100), a name the card's file system cannot hold,
// an entry that is neither a folder nor a regular file, a "Manifest" already
// at the folder's root, or an I/O error.
std::string resources_pack(const std::string& folder, const std::string& out, const ResourcesPackOptions& options);

// The MD5 of `data` as 32 lower-case hex digits (the manifest's hash).
std::string resources_md5_hex(const std::string& data);
