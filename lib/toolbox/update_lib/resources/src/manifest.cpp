#include <toolbox/update_lib/resources/manifest.h>

#include <stdlib.h>
#include <string.h>

#include "manifest_i.h"
#include <toolbox/hex.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/strint.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "ResManifest"

/* "F:" then 32 hex digits and ":". */
#define RESOURCE_MANIFEST_HASH_DIGITS (RESOURCE_MANIFEST_HASH_SIZE * 2u)

struct ResourceManifestReader {
    Storage* storage; /* NULL for a reader over a caller's stream */
    Stream* stream;
    VornString* linebuf;
    ResourceManifestEntry entry;
    /* Where the line of the most recently returned entry starts; after the
     * forward walk ran out, the end of the file; after a file line whose
     * size did not parse, that line's start. */
    size_t line_start;
};

typedef enum {
    ResourceManifestLineEntry, /* the entry is filled in */
    ResourceManifestLineSkip,  /* a line the walk passes over */
    ResourceManifestLineEnd,   /* no more data */
    ResourceManifestLineStop,  /* a file line whose size does not parse */
} ResourceManifestLine;

static ResourceManifestReader* resource_manifest_reader_alloc_internal(Storage* storage, Stream* stream) {
    ResourceManifestReader* reader = static_cast<ResourceManifestReader*>(malloc(sizeof(ResourceManifestReader)));
    reader->storage = storage;
    reader->stream = stream;
    reader->linebuf = vorn_string_alloc();
    reader->entry.name = vorn_string_alloc();
    return reader;
}

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    vorn_check(storage);
    return resource_manifest_reader_alloc_internal(storage, buffered_file_stream_alloc(storage));
}

ResourceManifestReader* resource_manifest_reader_alloc_on_stream(Stream* stream) {
    vorn_check(stream);
    return resource_manifest_reader_alloc_internal(NULL, stream);
}

void resource_manifest_reader_free(ResourceManifestReader* reader) {
    vorn_check(reader);
    vorn_string_free(reader->linebuf);
    vorn_string_free(reader->entry.name);
    stream_free(reader->stream);
    free(reader);
}

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename) {
    vorn_check(reader && reader->storage && filename);
    reader->line_start = 0;
    return buffered_file_stream_open(reader->stream, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

bool resource_manifest_rewind(ResourceManifestReader* reader) {
    vorn_check(reader);
    reader->line_start = 0;
    return stream_rewind(reader->stream);
}

static void resource_manifest_entry_clear(ResourceManifestEntry* entry) {
    entry->type = ResourceManifestEntryTypeUnknown;
    vorn_string_left(entry->name, 0);
    entry->size = 0;
    memset(entry->hash, 0, sizeof(entry->hash));
}

/* A file line's value: hash, ":", size, ":", name. */
static ResourceManifestLine resource_manifest_parse_file(ResourceManifestEntry* entry, const char* value) {
    const char* separator = strchr(value, ':');
    if(!separator || separator - value != static_cast<ptrdiff_t>(RESOURCE_MANIFEST_HASH_DIGITS)) {
        return ResourceManifestLineSkip;
    }
    for(size_t i = 0; i < RESOURCE_MANIFEST_HASH_SIZE; i++) {
        if(!hex_char_to_uint8(value[2 * i], value[2 * i + 1], &entry->hash[i])) {
            return ResourceManifestLineSkip;
        }
    }
    char* end = NULL;
    if(strint_to_uint32(separator + 1, &end, &entry->size, 10) != StrintParseNoError) {
        return ResourceManifestLineStop;
    }
    const char* name = strchr(end, ':');
    if(!name) {
        return ResourceManifestLineSkip;
    }
    vorn_string_set_str(entry->name, name + 1);
    entry->type = ResourceManifestEntryTypeFile;
    return ResourceManifestLineEntry;
}

/* Reads the line at the stream's position into the entry. */
static ResourceManifestLine resource_manifest_read_line(ResourceManifestReader* reader) {
    ResourceManifestEntry* entry = &reader->entry;
    resource_manifest_entry_clear(entry);
    bool too_long = false;
    if(!stream_read_line_capped(reader->stream, reader->linebuf, RESOURCE_MANIFEST_LINE_MAX, &too_long)) {
        return ResourceManifestLineEnd;
    }
    if(too_long) {
        VORN_LOG_W(TAG, "Line longer than %u bytes skipped", (unsigned)RESOURCE_MANIFEST_LINE_MAX);
        return ResourceManifestLineSkip;
    }
    vorn_string_trim(reader->linebuf, " \t\r\n");
    if(vorn_string_empty(reader->linebuf)) {
        return ResourceManifestLineSkip;
    }
    const char* line = vorn_string_get_cstr(reader->linebuf);
    const char* value = vorn_string_size(reader->linebuf) >= 2 ? line + 2 : "";
    switch(line[0]) {
    case 'V':
        entry->type = ResourceManifestEntryTypeVersion;
        break;
    case 'T':
        entry->type = ResourceManifestEntryTypeTimestamp;
        break;
    case 'D':
        entry->type = ResourceManifestEntryTypeDirectory;
        break;
    case 'F':
        return resource_manifest_parse_file(entry, value);
    default:
        return ResourceManifestLineSkip;
    }
    vorn_string_set_str(entry->name, value);
    return ResourceManifestLineEntry;
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    vorn_check(reader);
    while(true) {
        size_t start = stream_tell(reader->stream);
        switch(resource_manifest_read_line(reader)) {
        case ResourceManifestLineEntry:
            reader->line_start = start;
            return &reader->entry;
        case ResourceManifestLineSkip:
            continue;
        case ResourceManifestLineEnd:
            reader->line_start = stream_tell(reader->stream);
            return NULL;
        case ResourceManifestLineStop:
            reader->line_start = start;
            return NULL;
        }
    }
}

/* The start of the line that ends just before `end` (its LF at end - 1, or
 * the file's last byte at end - 1). */
static bool resource_manifest_line_start_before(ResourceManifestReader* reader, size_t end, size_t* start) {
    if(end - 1u > INT32_MAX || !stream_seek(reader->stream, static_cast<int32_t>(end - 1u), StreamOffsetFromStart)) {
        return false;
    }
    *start = stream_seek_to_char(reader->stream, '\n', StreamDirectionBackward) ? stream_tell(reader->stream) + 1u : 0;
    return true;
}

ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    vorn_check(reader);
    size_t position = stream_tell(reader->stream);
    size_t line_start = reader->line_start;
    ResourceManifestEntry* found = NULL;
    while(line_start > 0) {
        size_t start;
        if(!resource_manifest_line_start_before(reader, line_start, &start) || start > INT32_MAX ||
           !stream_seek(reader->stream, static_cast<int32_t>(start), StreamOffsetFromStart)) {
            break;
        }
        ResourceManifestLine line = resource_manifest_read_line(reader);
        if(line == ResourceManifestLineEntry) {
            reader->line_start = start;
            found = &reader->entry;
            break;
        }
        if(line == ResourceManifestLineStop) {
            break;
        }
        line_start = start;
    }
    if(!found) {
        resource_manifest_entry_clear(&reader->entry);
        if(position <= INT32_MAX) {
            stream_seek(reader->stream, static_cast<int32_t>(position), StreamOffsetFromStart);
        }
    }
    return found;
}
