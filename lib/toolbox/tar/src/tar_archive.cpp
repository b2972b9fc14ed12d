/*
 * Opens an archive file as plain tar or through a gzip or heatshrink decoder, then goes over its
 * entries either to write them below a folder or to check them without writing. Opening hands the
 * tar reader a table of I/O functions, so the entry code is the same for each format. Both passes
 * sort entries through tar_archive_entry_kind, which makes their names agree. The unpack remembers
 * the last folder it made, while the check gathers name hashes and a space estimate in a TarWalk.
 * With a compressed archive, either pass succeeds only after the decoder has also finished its
 * stream.
 */
#include <toolbox/tar/tar_archive.h>

#include <stdlib.h>
#include <string.h>

#include <fatfs/fatfs_unicode.h>
#include <tar/tar_reader.h>
#include <toolbox/compress.h>
#include <toolbox/path.h>
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#define TAG "TarArch"

#define TAR_ARCHIVE_COPY_BUFFER_SIZE 16384u
#define TAR_ARCHIVE_HEATSHRINK_INPUT_BUFFER 16384u
// Ten attempts with a 25 ms pause after each failed open add up to at most 250 ms of waiting per
// file.
#define TAR_ARCHIVE_OPEN_ATTEMPTS 10
#define TAR_ARCHIVE_OPEN_RETRY_MS 25u

/* Detection signatures. */
static const uint8_t tar_archive_gzip_magic[3] = {0x1F, 0x8B, 0x08};
// Includes the terminator and the two version digits. GNU tar's older form, with spaces after
// "ustar", does not match and takes the fallback, which reads it as plain tar as well.
static const char tar_archive_ustar_magic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
#define TAR_ARCHIVE_USTAR_MAGIC_OFFSET 257u

/* The stream behind the tar reader for compressed archives. */
struct CompressStream {
    // Borrowed from the TarArchive, which allocates and frees the handle; here it is only read,
    // moved and closed.
    File* stream;
    CompressStreamDecoder* decoder;
    // Bytes before the compressed data in the file: 0 for gzip, the size of the container header
    // for heatshrink. A rewind has to land behind them.
    size_t header_skip;
};

struct TarArchive {
    Storage* storage;
    // One handle for the archive's whole life, opened and closed anew for each file.
    File* stream;
    TarReader tar;
    CompressStream* compress; /* behind the reader of a compressed archive, else NULL */
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
};

// Lives on the stack of tar_archive_unpack_to for one pass and reaches the entry handler as its
// context.
typedef struct {
    TarArchive* archive;
    const char* work_dir;
    TarArchiveNameConverter converter;
    /* The folder the last entry made or wrote into: entries in the same
     * folder skip making it again (one storage call and a path walk each). */
    VornString* known_folder;
} TarArchiveDirectoryOpParams;

/* ---- I/O of the tar reader on the archive file ---- */

static TarResult filesystem_read(void* stream, void* data, uint32_t size) {
    // The reader asks for exact amounts, so a short count is an error even at the end of the file.
    return storage_file_read(static_cast<File*>(stream), data, size) == size ? TarOk : TarErrorRead;
}

static TarResult filesystem_write(void* stream, const void* data, uint32_t size) {
    return storage_file_write(static_cast<File*>(stream), data, size) == size ? TarOk : TarErrorWrite;
}

static TarResult filesystem_seek(void* stream, uint32_t position) {
    return storage_file_seek(static_cast<File*>(stream), position, true) ? TarOk : TarErrorSeek;
}

static TarResult filesystem_close(void* stream) {
    // Closes the file but keeps the handle, which the archive needs for its next open and frees
    // itself.
    storage_file_close(static_cast<File*>(stream));
    return TarOk;
}

static const mtar_ops filesystem_ops = {filesystem_read, filesystem_write, filesystem_seek, filesystem_close};

/* ---- I/O of the tar reader on a decoder over the archive file ---- */

static ssize_t compress_stream_read_file(void* context, uint8_t* buffer, size_t size) {
    File* file = static_cast<CompressStream*>(context)->stream;
    size_t count = storage_file_read(file, buffer, size);
    // A short count has two meanings: with no file error it is the end of the file and is returned
    // as it is, otherwise the decoder gets -1.
    if(count < size && storage_file_get_error(file) != FSE_OK) {
        return -1;
    }
    return static_cast<ssize_t>(count);
}

static TarResult compress_read(void* stream, void* data, uint32_t size) {
    CompressStream* compress = static_cast<CompressStream*>(stream);
    ssize_t count = compress_stream_decoder_read(compress->decoder, static_cast<uint8_t*>(data), size);
    return count == static_cast<ssize_t>(size) ? TarOk : TarErrorRead;
}

static TarResult compress_seek(void* stream, uint32_t position) {
    CompressStream* compress = static_cast<CompressStream*>(stream);
    bool result;
    // Position 0 is a rewind: the file goes back to the first compressed byte and the decoder
    // starts afresh. Without the skip, the decoder would take the container header for data. Other
    // positions count unpacked bytes, which only the decoder can find.
    if(position == 0) {
        result = storage_file_seek(compress->stream, static_cast<uint32_t>(compress->header_skip), true) &&
                 compress_stream_decoder_reset(compress->decoder);
    } else {
        result = compress_stream_decoder_seek(compress->decoder, position);
    }
    return result ? TarOk : TarErrorSeek;
}

static TarResult compress_close(void* stream) {
    CompressStream* compress = static_cast<CompressStream*>(stream);
    // The decoder goes first because its read callback uses this struct as context; the struct
    // itself is freed last.
    compress_stream_decoder_free(compress->decoder);
    storage_file_close(compress->stream);
    free(compress);
    return TarOk;
}

// There is no write function, since this table is only ever opened with TarAccessRead.
static const mtar_ops compress_ops = {compress_read, NULL, compress_seek, compress_close};

/* ---- opening ---- */

TarArchive* tar_archive_alloc(Storage* storage) {
    vorn_check(storage);
    TarArchive* archive = static_cast<TarArchive*>(malloc(sizeof(TarArchive)));
    archive->storage = storage;
    archive->stream = storage_file_alloc(storage);
    archive->compress = NULL;
    return archive;
}

void tar_archive_free(TarArchive* archive) {
    vorn_check(archive);
    // Closing the reader runs the close function of its table, which uses the file handle, so it
    // has to come before the handle is freed.
    tar_reader_close(&archive->tar);
    storage_file_free(archive->stream);
    free(archive);
}

// The signature may have at most 8 bytes, the size of the buffer. A file too short to hold it is
// simply no match. Each probe seeks for itself, so probes may run in any order.
static bool tar_archive_probe(File* file, uint32_t offset, const void* signature, size_t size) {
    uint8_t bytes[8];
    return storage_file_seek(file, offset, true) && storage_file_read(file, bytes, size) == size &&
           memcmp(bytes, signature, size) == 0;
}

// Uses a file handle of its own, so the archive's handle is still unopened and at no odd position
// afterwards. The mode is changed only when the file could be opened.
static bool tar_archive_detect(Storage* storage, const char* path, TarOpenMode* mode) {
    File* file = storage_file_alloc(storage);
    bool opened = storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if(!opened) {
        VORN_LOG_E(TAG, "Cannot open file: %s", path);
    } else {
        // Compared as it lies in memory: on a little-endian processor 0x53445348 is the bytes 48
        // 53 44 53, which spell "HSDS".
        uint32_t magic = HEATSHRINK_STREAM_MAGIC;
        if(tar_archive_probe(file, 0, &magic, sizeof(magic))) {
            VORN_LOG_D(TAG, "Heatshrink detected");
            *mode = TarOpenModeReadHeatshrink;
        } else if(tar_archive_probe(file, 0, tar_archive_gzip_magic, sizeof(tar_archive_gzip_magic))) {
            VORN_LOG_D(TAG, "Gzip detected");
            *mode = TarOpenModeReadGzip;
        } else if(tar_archive_probe(
                      file, TAR_ARCHIVE_USTAR_MAGIC_OFFSET, tar_archive_ustar_magic, sizeof(tar_archive_ustar_magic)
                  )) {
            VORN_LOG_D(TAG, "Tarball detected");
            *mode = TarOpenModeRead;
        } else {
            VORN_LOG_W(TAG, "File format cannot be recognized, assuming TAR");
            *mode = TarOpenModeRead;
        }
    }
    storage_file_free(file);
    return opened;
}

// Expects the file open at its start. On failure it frees what it made but leaves the file open
// for tar_archive_open to close.
static bool tar_archive_open_compressed(TarArchive* archive, TarOpenMode mode) {
    CompressStream* compress = static_cast<CompressStream*>(malloc(sizeof(CompressStream)));
    compress->stream = archive->stream;
    if(mode == TarOpenModeReadGzip) {
        compress->header_skip = 0;
        compress->decoder = compress_stream_decoder_alloc(CompressTypeGzip, NULL, compress_stream_read_file, compress);
    } else {
        HeatshrinkStreamHeader header;
        // Reading the header also moves the file to the first compressed byte, where the decoder's
        // input begins.
        if(storage_file_read(archive->stream, &header, sizeof(header)) != sizeof(header) ||
           header.magic != HEATSHRINK_STREAM_MAGIC) {
            VORN_LOG_E(TAG, "Invalid heatshrink stream header");
            free(compress);
            return false;
        }
        CompressConfigHeatshrink config = {
            header.window_sz2, header.lookahead_sz2, TAR_ARCHIVE_HEATSHRINK_INPUT_BUFFER};
        compress->header_skip = sizeof(header);
        compress->decoder =
            compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, compress_stream_read_file, compress);
    }
    if(!compress->decoder) {
        free(compress);
        return false;
    }
    // From here the reader owns the struct and releases it through compress_close. The pointer in
    // the archive is only for finishing the stream.
    tar_reader_open(&archive->tar, &compress_ops, compress, TarAccessRead);
    archive->compress = compress;
    return true;
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    vorn_check(archive && path);
    vorn_check(!tar_reader_is_open(&archive->tar));
    // Clears the pointer left from an earlier compressed archive; otherwise a plain one opened
    // next would be finished through a decoder that is already freed.
    archive->compress = NULL;
    // Detection replaces the automatic mode with a concrete one, so the switch below never has to
    // handle it.
    if(mode == TarOpenModeReadAuto && !tar_archive_detect(archive->storage, path, &mode)) {
        return false;
    }
    FS_AccessMode access_mode;
    FS_OpenMode open_mode;
    switch(mode) {
    case TarOpenModeRead:
    case TarOpenModeReadGzip:
    case TarOpenModeReadHeatshrink:
        access_mode = FSAM_READ;
        open_mode = FSOM_OPEN_EXISTING;
        break;
    case TarOpenModeWrite:
        access_mode = FSAM_WRITE;
        open_mode = FSOM_CREATE_ALWAYS;
        break;
    default:
        return false;
    }
    archive->compress = NULL;
    if(!storage_file_open(archive->stream, path, access_mode, open_mode)) {
        storage_file_close(archive->stream);
        return false;
    }
    if(mode == TarOpenModeReadGzip || mode == TarOpenModeReadHeatshrink) {
        if(!tar_archive_open_compressed(archive, mode)) {
            storage_file_close(archive->stream);
            return false;
        }
    } else {
        tar_reader_open(
            &archive->tar, &filesystem_ops, archive->stream, mode == TarOpenModeWrite ? TarAccessWrite : TarAccessRead
        );
    }
    return true;
}

// The pair is kept until it is set again, so the context must stay valid through each unpack. A
// NULL callback lets all entries through.
void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context) {
    vorn_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

// Measured on the archive file itself. For a compressed archive this is progress through the
// compressed bytes, not the unpacked ones.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    vorn_check(archive);
    if(tar_reader_get_access(&archive->tar) != TarAccessRead) {
        return false;
    }
    if(processed) {
        *processed = static_cast<int32_t>(storage_file_tell(archive->stream));
    }
    if(total) {
        *total = static_cast<int32_t>(storage_file_size(archive->stream));
    }
    return true;
}

/* ---- unpacking ---- */

/* Rewrites `name` as components joined by "/": either separator splits, empty
 * and "." components are dropped. False when a component is ".." or any
 * other run of only dots and spaces, which the file system would not keep
 * as a name of its own. */
static bool tar_archive_clean_name(const char* name, VornString* clean) {
    // For example "/a\b//./c" becomes "a/b/c", while "a/../b" and "a/.../b" are refused. After a
    // refusal `clean` holds only the components before the bad one.
    vorn_string_left(clean, 0);
    const char* p = name;
    while(*p) {
        if(*p == '/' || *p == '\\') {
            p++;
            continue;
        }
        const char* start = p;
        bool dots_and_spaces = true;
        for(; *p && *p != '/' && *p != '\\'; p++) {
            dots_and_spaces = dots_and_spaces && (*p == '.' || *p == ' ');
        }
        size_t length = static_cast<size_t>(p - start);
        // Has to come before the next test: "." also consists only of dots, and the common
        // "./name" entries would be refused.
        if(length == 1 && start[0] == '.') {
            continue;
        }
        if(dots_and_spaces) {
            return false;
        }
        if(!vorn_string_empty(clean)) {
            vorn_string_push_back(clean, '/');
        }
        for(size_t i = 0; i < length; i++) {
            vorn_string_push_back(clean, start[i]);
        }
    }
    return true;
}

/* Copies the current entry's data into `target`; a file that cannot be
 * written completely is removed again. */
static bool tar_archive_extract_file(TarArchive* archive, const char* target, VornString* known_folder) {
    Storage* storage = archive->storage;
    File* out = storage_file_alloc(storage);
    uint8_t* buffer = static_cast<uint8_t*>(malloc(TAR_ARCHIVE_COPY_BUFFER_SIZE));
    VornString* folder = vorn_string_alloc();
    path_extract_dirname(target, folder);

    bool opened = false;
    // The first attempt trusts the remembered folder and skips making it when the last entry used
    // the same one.
    bool folder_exists = vorn_string_cmp(folder, known_folder) == 0;
    for(int32_t retries = TAR_ARCHIVE_OPEN_ATTEMPTS - 1; retries >= 0; retries--) {
        if(!folder_exists && !storage_simply_mkpath(storage, vorn_string_get_cstr(folder))) {
            VORN_LOG_W(
                TAG, "Failed to create parent path '%s', retries: %d", vorn_string_get_cstr(folder), (int)retries
            );
            continue;
        }
        /* Non-blocking: a handle this thread holds on the path (the archive
         * itself, say) would otherwise wait for ever. */
        if(storage_file_open(
               out, target, FSAM_WRITE, static_cast<FS_OpenMode>(FSOM_CREATE_ALWAYS | FSOM_NONBLOCKING)
           )) {
            opened = true;
            // Remembered only after a successful open, which proves that the folder exists.
            vorn_string_set(known_folder, folder);
            break;
        }
        // The remembered folder may be the reason for the failure, so the next attempt makes it
        // again before opening.
        folder_exists = false;
        VORN_LOG_W(TAG, "Failed to open '%s', retries: %d", target, (int)retries);
        storage_file_close(out);
        vorn_delay_ms(TAR_ARCHIVE_OPEN_RETRY_MS);
    }

    bool result = opened;
    // An entry without data never enters the loop and leaves an empty file, which counts as
    // success.
    while(result && !tar_reader_data_exhausted(&archive->tar)) {
        int32_t count = tar_reader_read_data(&archive->tar, buffer, TAR_ARCHIVE_COPY_BUFFER_SIZE);
        // The loop condition has established that data is still due, so a count of 0 is a failure
        // here just like a negative one.
        if(count <= 0) {
            VORN_LOG_E(
                TAG,
                "Failed to read '%s' from the archive: %s",
                target,
                tar_result_get_desc(static_cast<TarResult>(count))
            );
            result = false;
        } else {
            size_t written = storage_file_write(out, buffer, static_cast<size_t>(count));
            if(written != static_cast<size_t>(count)) {
                VORN_LOG_E(
                    TAG,
                    "Failed to write '%s': %u of %u bytes stored (%s)",
                    target,
                    (unsigned)written,
                    (unsigned)count,
                    storage_error_get_desc(storage_file_get_error(out))
                );
                result = false;
            }
        }
    }
    // The close stands before `result` in the condition so that it also runs after a failed copy.
    // A failed close spoils a copy that looked complete, since the last bytes may not have been
    // stored.
    if(opened && !storage_file_close(out) && result) {
        VORN_LOG_E(TAG, "Failed to close '%s': %s", target, storage_error_get_desc(storage_file_get_error(out)));
        result = false;
    }
    // Only a file opened here is removed. If the open failed, whatever lies at the target belongs
    // to someone else and stays.
    if(opened && !result) {
        storage_common_remove(storage, target);
    }
    vorn_string_free(folder);
    free(buffer);
    storage_file_free(out);
    return result;
}

static bool tar_archive_name_ends_with_slash(const char* name) {
    size_t length = strlen(name);
    return length > 0 && name[length - 1] == '/';
}

typedef enum {
    TarEntryError,
    TarEntryPass, /* passed over, with its warning */
    TarEntryFolder,
    TarEntryFile,
} TarEntryKind;

/* What the unpack makes of an entry, and its name below the destination in
 * `name` ("" for the destination itself). `filter` calls the file callback. */
static TarEntryKind tar_archive_entry_kind(
    TarArchive* archive, const TarHeader* header, TarArchiveNameConverter converter, bool filter, VornString* name
) {
    bool regular = header->type == TarTypeFile || header->type == TarTypeFileOld;
    /* Before POSIX, folders were regular entries whose name ends with "/". */
    bool is_directory = header->type == TarTypeDirectory || (regular && tar_archive_name_ends_with_slash(header->name));
    // The callback comes before the checks on type and name, so it sees the raw name from the
    // header and also hears of entries that are passed over later.
    if(filter && archive->unpack_cb && !archive->unpack_cb(header->name, is_directory, archive->unpack_cb_context)) {
        VORN_LOG_W(TAG, "filter: skipping entry \"%s\"", header->name);
        return TarEntryPass;
    }
    if(!is_directory && !regular) {
        VORN_LOG_W(TAG, "not extracting unsupported type \"%s\"", header->name);
        return TarEntryPass;
    }
    if(!tar_archive_clean_name(header->name, name)) {
        VORN_LOG_W(TAG, "skipping unsafe name \"%s\"", header->name);
        return TarEntryPass;
    }
    if(is_directory) {
        return TarEntryFolder;
    }
    // Only file names are converted; folder entries keep their cleaned name. The result is cleaned
    // once more because a converter may bring in separators or a ".." of its own.
    if(converter) {
        converter(name);
        // The cleaning empties its output before it reads its input, so the two need separate
        // strings.
        VornString* converted = vorn_string_alloc_set_str(vorn_string_get_cstr(name));
        bool safe = tar_archive_clean_name(vorn_string_get_cstr(converted), name);
        vorn_string_free(converted);
        if(!safe) {
            VORN_LOG_W(TAG, "skipping unsafe converted name for \"%s\"", header->name);
            return TarEntryPass;
        }
    }
    return vorn_string_empty(name) ? TarEntryPass : TarEntryFile;
}

// A failure is logged where it happens and returned as TarErrorHandler, so that
// tar_archive_unpack_to does not log it again as a read error.
static TarResult tar_archive_handle_entry(TarReader*, const TarHeader* header, void* context) {
    TarArchiveDirectoryOpParams* params = static_cast<TarArchiveDirectoryOpParams*>(context);
    TarArchive* archive = params->archive;
    VornString* name = vorn_string_alloc();
    VornString* target = vorn_string_alloc();
    TarResult result = TarOk;
    switch(tar_archive_entry_kind(archive, header, params->converter, true, name)) {
    case TarEntryError:
        result = TarErrorHandler;
        break;
    case TarEntryPass:
        break;
    case TarEntryFolder:
        // An empty name is the destination itself, as from a "./" entry, and needs no folder made
        // here.
        if(!vorn_string_empty(name)) {
            path_concat(params->work_dir, vorn_string_get_cstr(name), target);
            if(!storage_simply_mkpath(archive->storage, vorn_string_get_cstr(target))) {
                VORN_LOG_E(TAG, "Failed to create folder '%s'", vorn_string_get_cstr(target));
                result = TarErrorHandler;
            } else {
                vorn_string_set(params->known_folder, target);
            }
        }
        break;
    case TarEntryFile:
        VORN_LOG_D(TAG, "Extracting %u bytes to '%s'", (unsigned)header->size, header->name);
        path_concat(params->work_dir, vorn_string_get_cstr(name), target);
        if(!tar_archive_extract_file(archive, vorn_string_get_cstr(target), params->known_folder)) {
            result = TarErrorHandler;
        }
        break;
    }
    vorn_string_free(target);
    vorn_string_free(name);
    return result;
}

/* A compressed archive's check value is at the very end of its stream. */
static bool tar_archive_finish_stream(TarArchive* archive) {
    // A plain tar has no decoder and passes at once. In an unpack this runs after the entries were
    // written, so a bad stream end fails the call with the files already in place.
    if(archive->compress && !compress_stream_decoder_finish(archive->compress->decoder)) {
        VORN_LOG_E(TAG, "Failed to read the archive: bad compressed stream end");
        return false;
    }
    return true;
}

bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    vorn_check(archive && destination);
    VORN_LOG_I(TAG, "Restoring '%s'", destination);
    TarArchiveDirectoryOpParams params = {archive, destination, converter, vorn_string_alloc()};
    TarResult result = tar_reader_foreach(&archive->tar, tar_archive_handle_entry, &params);
    vorn_string_free(params.known_folder);
    if(result != TarOk && result != TarErrorHandler) {
        VORN_LOG_E(TAG, "Failed to read the archive: %s", tar_result_get_desc(result));
    }
    return result == TarOk && tar_archive_finish_stream(archive);
}

/* ---- the walk before an unpack ---- */

/* What a name in the walk's table stands for; two names meet only as two
 * folders or as a folder and a reserved path's parent. */
typedef enum {
    TarWalkFolder = 1,
    TarWalkFile = 2,
    TarWalkReserved = 3,
    TarWalkReservedParent = 4,
} TarWalkKind;

// The kinds 1 to 4 fit in three bits. A further kind must stay below 8, or both the shift and the
// mask have to grow.
#define TAR_WALK_KIND_BITS 3u
#define TAR_WALK_KIND_MASK 7u
// Has to be a power of two, since the table turns hashes into positions by masking with capacity -
// 1, and doubling keeps it one.
#define TAR_WALK_FIRST_CAPACITY 256u
#define TAR_WALK_NAME_UNITS_MAX 255u
#define TAR_WALK_DIR_ENTRY_BYTES 32u
#define TAR_WALK_LFN_UNITS_PER_ENTRY 13u

typedef struct {
    TarArchive* archive;
    TarArchiveNameConverter converter;
    uint32_t cluster_bytes;
    // Bytes the unpack is expected to take, added up as folders and files are recorded.
    uint64_t space;
    /* Open addressing: a name's hash above the kind bits, 0 for a free slot. */
    uint64_t* slots;
    uint32_t capacity;
    uint32_t used;
} TarWalk;

// Mixes in the four bytes of the value, lowest first. Each character feeds the same number of
// bytes, and the product wraps at 64 bits as unsigned arithmetic does.
static uint64_t tar_walk_hash_step(uint64_t hash, uint32_t value) {
    for(int i = 0; i < 4; i++) {
        hash = (hash ^ ((value >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
    }
    return hash;
}

static uint64_t tar_walk_slot(uint64_t hash, TarWalkKind kind) {
    // Setting the lowest bit keeps the hash part from being 0, so a used slot never looks free.
    // Hash 0x10 with TarWalkFile gives (0x11 << 3) | 2, which is 0x8A.
    return ((hash | 1u) << TAR_WALK_KIND_BITS) | kind;
}

// The old table stays untouched until the new one is filled, so a failed allocation leaves the
// walk in a state that tar_archive_walk can still free.
static bool tar_walk_grow(TarWalk* walk) {
    uint32_t capacity = walk->capacity ? walk->capacity * 2u : TAR_WALK_FIRST_CAPACITY;
    uint64_t* slots = static_cast<uint64_t*>(calloc(capacity, sizeof(uint64_t)));
    if(!slots) {
        VORN_LOG_E(TAG, "Out of memory for %u names", (unsigned)walk->used);
        return false;
    }
    for(uint32_t i = 0; i < walk->capacity; i++) {
        if(walk->slots[i]) {
            // Positions depend on the capacity, so each name is placed again from its stored hash.
            // No comparison is needed, because the names in the old table already differ.
            uint32_t j = static_cast<uint32_t>(walk->slots[i] >> TAR_WALK_KIND_BITS) & (capacity - 1u);
            while(slots[j]) {
                j = (j + 1u) & (capacity - 1u);
            }
            slots[j] = walk->slots[i];
        }
    }
    free(walk->slots);
    walk->slots = slots;
    walk->capacity = capacity;
    return true;
}

/* Records `hash` as `kind`; false, logged with `name`, when it meets a name
 * it may not share. */
static bool tar_walk_record(TarWalk* walk, uint64_t hash, TarWalkKind kind, const char* name) {
    // Keeps the table at most half full, so the probing below always meets a free slot: 128 names
    // in 256 slots cause growth to 512. It also makes the first table, as 0 >= 0 holds for an
    // empty walk.
    if(walk->used * 2u >= walk->capacity && !tar_walk_grow(walk)) {
        return false;
    }
    const uint64_t slot = tar_walk_slot(hash, kind);
    uint32_t i = static_cast<uint32_t>(slot >> TAR_WALK_KIND_BITS) & (walk->capacity - 1u);
    for(; walk->slots[i]; i = (i + 1u) & (walk->capacity - 1u)) {
        // The kind is left out of the comparison on purpose: a file and a folder of the same name
        // have to meet here to be refused.
        if((walk->slots[i] >> TAR_WALK_KIND_BITS) != (slot >> TAR_WALK_KIND_BITS)) {
            continue;
        }
        const TarWalkKind other = static_cast<TarWalkKind>(walk->slots[i] & TAR_WALK_KIND_MASK);
        // A folder may be named again by any number of entries and may be the parent of a reserved
        // path. Each other pairing on one name is refused.
        const bool both_folders =
            kind != TarWalkFile && other != TarWalkFile && kind != TarWalkReserved && other != TarWalkReserved;
        if(both_folders) {
            return true;
        }
        if(other == TarWalkReserved || other == TarWalkReservedParent) {
            VORN_LOG_E(TAG, "Entry '%s' would replace the update's own files", name);
        } else if(kind == TarWalkFile && other == TarWalkFile) {
            VORN_LOG_E(TAG, "Entry '%s' names a file the archive already holds", name);
        } else {
            VORN_LOG_E(TAG, "Entry '%s': a file and a folder of the same name", name);
        }
        return false;
    }
    walk->slots[i] = slot;
    walk->used++;
    // Reached only for a name not seen before, so a folder is charged one cluster however many
    // entries lie in it.
    if(kind == TarWalkFolder) {
        walk->space += walk->cluster_bytes;
    }
    return true;
}

/* Checks `name` (components joined by "/") against the FAT name rules and
 * records each of its folders and then itself as `kind`, hashed as FAT
 * compares names. */
static bool tar_walk_record_path(TarWalk* walk, const char* name, TarWalkKind kind, TarWalkKind folders) {
    // The hash runs on through the whole path, so its value at the end of each component stands
    // for the path up to there. "a/b/c.txt" records "a" and "a/b" as `folders` and the full path
    // as `kind`.
    uint64_t hash = 0xCBF29CE484222325ull;
    const char* p = name;
    while(*p) {
        const char* start = p;
        const char* end = p;
        uint32_t units = 0;
        while(*p && *p != '/') {
            uint32_t c = fatfs_utf8_next(&p);
            if(c == 0xFFFFFFFFu || fatfs_char_is_invalid(c)) {
                VORN_LOG_E(TAG, "Entry '%s': the card cannot store this name", name);
                return false;
            }
            // Counts UTF-16 units: characters from 0x10000 up take a surrogate pair, so they count
            // as two.
            units += c >= 0x10000u ? 2u : 1u;
            if(c != '.' && c != ' ') {
                // Marks the place behind the last character that is neither dot nor space. For
                // "Log. ." that is after the "g", so the name hashes like "LOG".
                end = p;
            }
        }
        if(units > TAR_WALK_NAME_UNITS_MAX) {
            VORN_LOG_E(TAG, "Entry '%s': a name longer than the card stores", name);
            return false;
        }
        /* FAT drops trailing dots and spaces and folds case. */
        for(const char* q = start; q < end;) {
            uint32_t c = fatfs_utf8_next(&q);
            hash = tar_walk_hash_step(hash, c < 0x10000u ? fatfs_wtoupper(static_cast<uint16_t>(c)) : c);
        }
        const bool last = *p == '\0';
        if(!tar_walk_record(walk, hash, last ? kind : folders, name)) {
            return false;
        }
        if(last && kind == TarWalkFile) {
            // One entry for the file itself plus one for each 13 units begun. A name of 20 units
            // takes 1 + 32 / 13 = 3 entries, or 96 bytes.
            walk->space += TAR_WALK_DIR_ENTRY_BYTES *
                           (1u + (units + TAR_WALK_LFN_UNITS_PER_ENTRY - 1u) / TAR_WALK_LFN_UNITS_PER_ENTRY);
        }
        if(*p == '/') {
            p++;
            // The separator is part of the hash, which keeps "ab/c" apart from "a/bc".
            hash = tar_walk_hash_step(hash, '/');
        }
    }
    return true;
}

static TarResult tar_walk_entry(TarReader*, const TarHeader* header, void* context) {
    TarWalk* walk = static_cast<TarWalk*>(context);
    VornString* name = vorn_string_alloc();
    bool ok = true;
    // The filter is off, so entries that the file callback would skip in an unpack are checked and
    // counted here.
    switch(tar_archive_entry_kind(walk->archive, header, walk->converter, false, name)) {
    case TarEntryError:
        ok = false;
        break;
    case TarEntryPass:
        break;
    case TarEntryFolder:
        ok = tar_walk_record_path(walk, vorn_string_get_cstr(name), TarWalkFolder, TarWalkFolder);
        break;
    case TarEntryFile:
        ok = tar_walk_record_path(walk, vorn_string_get_cstr(name), TarWalkFile, TarWalkFolder);
        // Skipped for a cluster size of 0, which would divide by zero. With clusters of 4096, a
        // file of 5000 bytes counts as 9095 / 4096 = 2 clusters, or 8192 bytes, and an empty file
        // as none. The sum is made in 64 bits so that rounding up a large size cannot wrap.
        if(ok && walk->cluster_bytes) {
            walk->space += (static_cast<uint64_t>(header->size) + walk->cluster_bytes - 1u) / walk->cluster_bytes *
                           walk->cluster_bytes;
        }
        break;
    }
    vorn_string_free(name);
    return ok ? TarOk : TarErrorHandler;
}

bool tar_archive_walk(
    TarArchive* archive,
    const char* destination,
    TarArchiveNameConverter converter,
    const TarArchiveWalkRules* rules,
    uint64_t* space
) {
    vorn_check(archive && destination && rules);
    VORN_LOG_I(TAG, "Checking the archive for '%s'", destination);
    TarWalk walk = {archive, converter, rules->cluster_bytes, 0, NULL, 0, 0};
    bool ok = true;
    const size_t destination_length = strlen(destination);
    // Reserved paths go into the table first, so that every entry is compared with them. With
    // destination "/ext" and reserved "/ext/up/fw", "up" becomes a reserved parent and "up/fw"
    // reserved: an entry "up/new" passes, while "up/fw", "up/fw/x" and a file "up" are refused.
    for(const char* const* reserved = rules->reserved; ok && reserved && *reserved; reserved++) {
        // The test for "/" behind the prefix keeps "/ext2/x" from counting as a path below "/ext".
        if(strncmp(*reserved, destination, destination_length) == 0 && (*reserved)[destination_length] == '/') {
            ok =
                tar_walk_record_path(&walk, *reserved + destination_length + 1, TarWalkReserved, TarWalkReservedParent);
        }
    }
    if(ok) {
        TarResult result = tar_reader_foreach(&archive->tar, tar_walk_entry, &walk);
        if(result != TarOk && result != TarErrorHandler) {
            VORN_LOG_E(TAG, "Failed to read the archive: %s", tar_result_get_desc(result));
        }
        ok = result == TarOk && tar_archive_finish_stream(archive);
    }
    free(walk.slots);
    // The estimate is handed out only after a complete, successful walk; on failure the caller's
    // value stays as it was.
    if(ok && space) {
        *space = walk.space;
    }
    return ok;
}
