#include <toolbox/stream/file_stream.h>

#include <stdlib.h>

#include "stream_i.h"
#include <vorn/core/check.h>

#define FILE_STREAM_SCRATCH_DIR "/ext"
#define FILE_STREAM_SCRATCH_NAME ".scratch"
#define FILE_STREAM_SCRATCH_EXTENSION ".pad"
#define FILE_STREAM_SCRATCH_NAME_MAX 255u

typedef struct {
    Stream stream_base;
    Storage* storage;
    File* file;
} FileStream;

static void file_stream_free(Stream* stream);
static bool file_stream_eof(Stream* stream);
static void file_stream_clean(Stream* stream);
static bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
static size_t file_stream_tell(Stream* stream);
static size_t file_stream_size(Stream* stream);
static size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size);
static size_t file_stream_read(Stream* stream, uint8_t* data, size_t size);
static bool
file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);

static const StreamVTable file_stream_vtable = {
    file_stream_free,
    file_stream_eof,
    file_stream_clean,
    file_stream_seek,
    file_stream_tell,
    file_stream_size,
    file_stream_write,
    file_stream_read,
    file_stream_delete_and_insert,
};

static FileStream* file_stream_cast(Stream* stream) {
    vorn_check(stream && stream->vtable == &file_stream_vtable);
    return reinterpret_cast<FileStream*>(stream);
}

Stream* file_stream_alloc(Storage* storage) {
    vorn_check(storage);
    FileStream* stream = static_cast<FileStream*>(malloc(sizeof(FileStream)));
    stream->stream_base.vtable = &file_stream_vtable;
    stream->storage = storage;
    stream->file = storage_file_alloc(storage);
    return &stream->stream_base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    FileStream* file_stream = file_stream_cast(stream);
    return storage_file_open(file_stream->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    FileStream* file_stream = file_stream_cast(stream);
    return storage_file_close(file_stream->file);
}

static void file_stream_free(Stream* stream) {
    FileStream* file_stream = file_stream_cast(stream);
    storage_file_free(file_stream->file);
    free(file_stream);
}

static bool file_stream_eof(Stream* stream) {
    return storage_file_eof(file_stream_cast(stream)->file);
}

static void file_stream_clean(Stream* stream) {
    FileStream* file_stream = file_stream_cast(stream);
    storage_file_seek(file_stream->file, 0, true);
    storage_file_truncate(file_stream->file);
}

static bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    File* file = file_stream_cast(stream)->file;
    int64_t target;
    switch(offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromCurrent:
        target = static_cast<int64_t>(storage_file_tell(file)) + offset;
        break;
    case StreamOffsetFromEnd:
        target = static_cast<int64_t>(storage_file_size(file)) + offset;
        break;
    default:
        target = -1;
        break;
    }
    if(target < 0) {
        storage_file_seek(file, 0, true);
        return false;
    }
    uint64_t size = storage_file_size(file);
    if(static_cast<uint64_t>(target) > size) {
        storage_file_seek(file, static_cast<uint32_t>(size), true);
        return false;
    }
    return storage_file_seek(file, static_cast<uint32_t>(target), true);
}

static size_t file_stream_tell(Stream* stream) {
    return static_cast<size_t>(storage_file_tell(file_stream_cast(stream)->file));
}

static size_t file_stream_size(Stream* stream) {
    return static_cast<size_t>(storage_file_size(file_stream_cast(stream)->file));
}

static size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(file_stream_cast(stream)->file, data, size);
}

static size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(file_stream_cast(stream)->file, data, size);
}

/* Files cannot grow or shrink in the middle: the head, the new content and
 * the tail are assembled in a scratch file that is then copied back. */
static bool file_stream_rewrite(
    Stream* stream, Stream* scratch, size_t delete_size, StreamWriteCB write_callback, const void* ctx
) {
    size_t position = stream_tell(stream);
    size_t size = stream_size(stream);
    if(!stream_rewind(stream) || stream_copy(stream, scratch, position) != position) {
        return false;
    }
    size_t deleted = delete_size < size - position ? delete_size : size - position;
    size_t tail = size - position - deleted;
    if(write_callback && !write_callback(scratch, ctx)) {
        return false;
    }
    size_t new_position = stream_tell(scratch);
    if(position + deleted > INT32_MAX ||
       !stream_seek(stream, static_cast<int32_t>(position + deleted), StreamOffsetFromStart) ||
       stream_copy(stream, scratch, tail) != tail) {
        return false;
    }
    size_t new_size = stream_size(scratch);
    if(!stream_rewind(stream) || !stream_rewind(scratch) || stream_copy(scratch, stream, new_size) != new_size) {
        return false;
    }
    FileStream* file_stream = file_stream_cast(stream);
    return storage_file_truncate(file_stream->file) && new_position <= INT32_MAX &&
           stream_seek(stream, static_cast<int32_t>(new_position), StreamOffsetFromStart);
}

static bool
file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx) {
    FileStream* file_stream = file_stream_cast(stream);
    VornString* name = vorn_string_alloc();
    storage_get_next_filename(
        file_stream->storage,
        FILE_STREAM_SCRATCH_DIR,
        FILE_STREAM_SCRATCH_NAME,
        FILE_STREAM_SCRATCH_EXTENSION,
        name,
        FILE_STREAM_SCRATCH_NAME_MAX
    );
    VornString* path = vorn_string_alloc_printf(
        FILE_STREAM_SCRATCH_DIR "/%s" FILE_STREAM_SCRATCH_EXTENSION, vorn_string_get_cstr(name)
    );
    Stream* scratch = file_stream_alloc(file_stream->storage);
    bool result = false;
    /* Only a scratch file this call created is removed afterwards. */
    if(file_stream_open(scratch, vorn_string_get_cstr(path), FSAM_READ_WRITE, FSOM_CREATE_NEW)) {
        result = file_stream_rewrite(stream, scratch, delete_size, write_callback, ctx);
        stream_free(scratch);
        storage_common_remove(file_stream->storage, vorn_string_get_cstr(path));
    } else {
        stream_free(scratch);
    }
    vorn_string_free(path);
    vorn_string_free(name);
    return result;
}
