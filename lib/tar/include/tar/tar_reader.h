/* A tar reader: parses 512-byte headers and walks the entries of an archive
 * held by a caller's stream, reached only through four I/O operations (read,
 * write, seek, close). It never seeks backwards except to the very start, so
 * it also works over forward-only decompressing streams.
 *
 * No heap: the caller owns the TarReader. Results are TarResult codes (0 or
 * negative). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAR_BLOCK_SIZE 512u
/* Longest entry name, as a GNU long-name entry or a pax "path" record may
 * give it; longer names are TarErrorName. */
#define TAR_NAME_MAX 1024u
#define TAR_LINKNAME_MAX 100u

typedef enum {
    TarOk = 0,
    TarErrorRead = -1, /* a read error or a short read */
    TarErrorWrite = -2,
    TarErrorSeek = -3,
    TarErrorChecksum = -4, /* the header's checksum does not match */
    TarErrorField = -5,    /* a numeric header field that does not parse */
    TarErrorRange = -6,    /* the entry would pass the 32-bit position range */
    TarErrorHandler = -7,  /* the entry handler failed */
    TarErrorNotOpen = -8,  /* closed reader, or an access mode that does not allow the call */
    TarErrorPax = -9,      /* a malformed or unsupported pax extended header */
    TarErrorEnd = -10,     /* a zero block followed by more entries, or extended headers with no entry */
    TarErrorName = -11,    /* a long name beyond TAR_NAME_MAX, or with a NUL inside */
    TarErrorSparse = -12,  /* a regular file stored sparse, which is not extracted */
} TarResult;

/* Access modes, as the open-mode letters of the archive. */
typedef enum {
    TarAccessClosed = 0,
    TarAccessRead = 'r',
    TarAccessWrite = 'w',
} TarAccess;

/* Type bytes of the header (`TarHeader.type`). */
typedef enum {
    TarTypeFileOld = '\0', /* pre-POSIX regular file */
    TarTypeFile = '0',
    TarTypeHardLink = '1',
    TarTypeSymLink = '2',
    TarTypeCharDevice = '3',
    TarTypeBlockDevice = '4',
    TarTypeDirectory = '5',
    TarTypeFifo = '6',
    TarTypeContiguous = '7',
    TarTypeGnuSparse = 'S',
    TarTypePaxEntry = 'x',  /* extended records for the next entry */
    TarTypePaxGlobal = 'g', /* extended records for every later entry */
    TarTypeGnuLongName = 'L',
    TarTypeGnuLongLink = 'K',
} TarType;

/* The I/O operations on the caller's stream. Each returns TarOk or a
 * negative TarResult. `read` must deliver exactly `size` bytes (anything
 * less is TarErrorRead); `seek` goes to an absolute position; `close`
 * releases the stream. `write` may be NULL for a reader never opened for
 * writing. */
typedef struct mtar_ops {
    TarResult (*read)(void* stream, void* data, uint32_t size);
    TarResult (*write)(void* stream, const void* data, uint32_t size);
    TarResult (*seek)(void* stream, uint32_t position);
    TarResult (*close)(void* stream);
} mtar_ops;

/* A parsed header. `name` joins a non-empty ustar prefix and the name field
 * as prefix + "/" + name; both fields are read within their bounds, with or
 * without a terminator. A long name or pax record replaces name and size. */
typedef struct {
    char name[TAR_NAME_MAX + 1];
    char linkname[TAR_LINKNAME_MAX + 1];
    uint32_t mode;
    uint32_t owner;
    uint32_t group;
    uint32_t size;
    uint32_t mtime;
    char type;
} TarHeader;

/* The reader's state; its fields are private. */
typedef struct {
    const mtar_ops* ops;
    void* stream;
    TarAccess access;
    bool has_entry;     /* an entry is current */
    bool has_long_name; /* long_name names the next entry */
    bool has_long_size; /* long_size sizes the next entry */
    uint32_t long_size;
    uint32_t position;   /* the stream's position as the reader left it */
    uint32_t data_start; /* the current entry's data */
    uint32_t data_size;
    uint32_t data_read;
    uint8_t block[TAR_BLOCK_SIZE];
    TarHeader header; /* the current entry's, kept here rather than on the caller's stack */
    char long_name[TAR_NAME_MAX + 1];
} TarReader;

/* Called for each entry; anything but TarOk ends the walk with
 * TarErrorHandler. Inside it the entry's data may be read. */
typedef TarResult (*TarEntryHandler)(TarReader* reader, const TarHeader* header, void* context);

/* Sets the reader up on `stream` for `access` (read or write). */
void tar_reader_open(TarReader* reader, const mtar_ops* ops, void* stream, TarAccess access);
bool tar_reader_is_open(const TarReader* reader);
/* TarAccessClosed when not open. */
TarAccess tar_reader_get_access(const TarReader* reader);
/* Closes the stream through its close operation; the reader is closed
 * afterwards whatever the result. TarOk for a reader that is not open. */
TarResult tar_reader_close(TarReader* reader);

/* Rewinds to position 0 and calls `handler` for every entry up to the end:
 * two all-zero blocks, or one followed by the end of the data (a warning).
 * GNU long-name ('L') entries and pax "path" and "size" records rename and
 * resize the next entry and are not handed over; GNU long-link ('K')
 * entries and pax records of other keys are skipped; a global pax header
 * ('g') with a "path", "size" or sparse record is TarErrorPax. Sparse
 * files (type 'S', pax "GNU.sparse." records) are TarErrorSparse. Every
 * failure logs its cause and position. */
TarResult tar_reader_foreach(TarReader* reader, TarEntryHandler handler, void* context);

/* Reads the current entry's data: up to `size` bytes; 0 once it is
 * exhausted; a negative TarResult on error. */
int32_t tar_reader_read_data(TarReader* reader, void* data, uint32_t size);
bool tar_reader_data_exhausted(const TarReader* reader);

/* Parses one header block. TarOk, TarErrorChecksum or TarErrorField. A zero
 * block is not a header: check tar_header_is_zero first. */
TarResult tar_header_parse(const uint8_t block[TAR_BLOCK_SIZE], TarHeader* header);
bool tar_header_is_zero(const uint8_t block[TAR_BLOCK_SIZE]);

const char* tar_result_get_desc(TarResult result);

#ifdef __cplusplus
}
#endif
