/*
 * Walks an archive by looping over tar_reader_next_entry, which skips what is left of the previous
 * entry, reads one header block and parses it. Extended headers are absorbed on the way: their
 * name and size wait in the reader until the next ordinary entry takes them over, and only that
 * entry reaches the handler. The steps share the TarReader: `position` mirrors the stream, while
 * `data_start`, `data_size` and `data_read` bound the current data and count only while
 * `has_entry` is set. `block` serves both headers and pax data, so a header is parsed out of it
 * before its data is read. The reader must be opened first.
 */
#include <tar/tar_reader.h>

#include <string.h>

#include <vorn/core/log.h>

#define TAG "TarRead"

/* Header layout. */
#define TAR_NAME_OFFSET 0u
#define TAR_NAME_SIZE 100u
#define TAR_MODE_OFFSET 100u
#define TAR_OWNER_OFFSET 108u
#define TAR_GROUP_OFFSET 116u
#define TAR_ID_SIZE 8u
#define TAR_SIZE_OFFSET 124u
#define TAR_MTIME_OFFSET 136u
#define TAR_LONG_FIELD_SIZE 12u
#define TAR_CHECKSUM_OFFSET 148u
#define TAR_CHECKSUM_SIZE 8u
#define TAR_TYPE_OFFSET 156u
#define TAR_LINKNAME_OFFSET 157u
#define TAR_MAGIC_OFFSET 257u
#define TAR_PREFIX_OFFSET 345u
#define TAR_PREFIX_SIZE 155u

/* "ustar" and NUL: the POSIX magic, the only one with a prefix field. */
static const char tar_posix_magic[6] = {'u', 's', 't', 'a', 'r', '\0'};

/* Pax headers larger than this are refused as malformed. */
#define TAR_PAX_MAX_SIZE (1024u * 1024u)

// Sizes up to the padded length they take in the archive: 0 stays 0, 512 stays 512, 513 becomes
// 1024. The sum wraps for sizes within 511 of UINT32_MAX, so tar_reader_begin_data rules those out
// before calling.
static uint32_t tar_round_up(uint32_t size) {
    return (size + (TAR_BLOCK_SIZE - 1u)) & ~(TAR_BLOCK_SIZE - 1u);
}

/* Digits from the first byte (each taken as a base-8 digit), ended by NUL,
 * a space or the field's end; after a space only spaces up to a NUL or the
 * end. A leading space or a value above 32 bits is invalid. */
static bool tar_parse_number(const uint8_t* field, size_t length, uint32_t* out) {
    uint64_t value = 0;
    size_t i = 0;
    for(; i < length && field[i] >= '0' && field[i] <= '9'; i++) {
        value = value * 8u + static_cast<uint64_t>(field[i] - '0');
        // Checked after each digit, so the 64-bit value never grows past about 8 times UINT32_MAX
        // and cannot wrap itself, however long the field is.
        if(value > UINT32_MAX) {
            return false;
        }
    }
    if(i < length) {
        if(field[i] == ' ') {
            if(i == 0) {
                return false;
            }
            for(i++; i < length && field[i] != '\0'; i++) {
                if(field[i] != ' ') {
                    return false;
                }
            }
        } else if(field[i] != '\0') {
            return false;
        }
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Length of a text field that may fill its whole width without a terminator, which is why strlen
// would not do here.
static size_t tar_field_length(const uint8_t* field, size_t size) {
    size_t length = 0;
    while(length < size && field[length] != '\0') {
        length++;
    }
    return length;
}

bool tar_header_is_zero(const uint8_t block[TAR_BLOCK_SIZE]) {
    for(size_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        if(block[i] != 0) {
            return false;
        }
    }
    return true;
}

// The checksum is verified before the other fields are looked at. On failure `header` may be
// partly filled, so its contents count only with TarOk.
TarResult tar_header_parse(const uint8_t block[TAR_BLOCK_SIZE], TarHeader* header) {
    uint32_t checksum;
    if(!tar_parse_number(block + TAR_CHECKSUM_OFFSET, TAR_CHECKSUM_SIZE, &checksum)) {
        return TarErrorField;
    }
    // The stored checksum is defined over the block with its own eight bytes read as spaces, so
    // the sum starts at 8 * 32 = 256 and the loop leaves those bytes out. An all-zero block thus
    // sums to 256 against a stored 0 and fails, hence the separate zero test before parsing.
    uint32_t sum = 8u * ' ';
    for(size_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        if(i < TAR_CHECKSUM_OFFSET || i >= TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE) {
            sum += block[i];
        }
    }
    if(sum != checksum) {
        return TarErrorChecksum;
    }
    if(!tar_parse_number(block + TAR_MODE_OFFSET, TAR_ID_SIZE, &header->mode) ||
       !tar_parse_number(block + TAR_OWNER_OFFSET, TAR_ID_SIZE, &header->owner) ||
       !tar_parse_number(block + TAR_GROUP_OFFSET, TAR_ID_SIZE, &header->group) ||
       !tar_parse_number(block + TAR_SIZE_OFFSET, TAR_LONG_FIELD_SIZE, &header->size) ||
       !tar_parse_number(block + TAR_MTIME_OFFSET, TAR_LONG_FIELD_SIZE, &header->mtime)) {
        return TarErrorField;
    }

    size_t length = 0;
    // The comparison includes the NUL, so the GNU magic, with a space after "ustar", does not
    // match and its bytes at the prefix offset are not taken for a path.
    if(memcmp(block + TAR_MAGIC_OFFSET, tar_posix_magic, sizeof(tar_posix_magic)) == 0 &&
       block[TAR_PREFIX_OFFSET] != '\0') {
        length = tar_field_length(block + TAR_PREFIX_OFFSET, TAR_PREFIX_SIZE);
        memcpy(header->name, block + TAR_PREFIX_OFFSET, length);
        header->name[length++] = '/';
    }
    size_t name_length = tar_field_length(block + TAR_NAME_OFFSET, TAR_NAME_SIZE);
    // At most 155 + 1 + 100 = 256 characters are joined, well inside the name buffer, so neither
    // copy needs a bounds check.
    memcpy(header->name + length, block + TAR_NAME_OFFSET, name_length);
    header->name[length + name_length] = '\0';

    size_t link_length = tar_field_length(block + TAR_LINKNAME_OFFSET, TAR_LINKNAME_MAX);
    memcpy(header->linkname, block + TAR_LINKNAME_OFFSET, link_length);
    header->linkname[link_length] = '\0';

    header->type = static_cast<char>(block[TAR_TYPE_OFFSET]);
    return TarOk;
}

// Does not touch the stream: `position` starts at 0 as an assumption, which tar_reader_foreach
// makes true by seeking there. `ops` and `stream` are kept as pointers and must outlive the
// reader's use. An already open reader is overwritten without its stream being closed.
void tar_reader_open(TarReader* reader, const mtar_ops* ops, void* stream, TarAccess access) {
    memset(reader, 0, sizeof(*reader));
    reader->ops = ops;
    reader->stream = stream;
    reader->access = access;
}

bool tar_reader_is_open(const TarReader* reader) {
    return reader->access != TarAccessClosed;
}

TarAccess tar_reader_get_access(const TarReader* reader) {
    return reader->access;
}

TarResult tar_reader_close(TarReader* reader) {
    if(!tar_reader_is_open(reader)) {
        return TarOk;
    }
    TarResult result = reader->ops->close(reader->stream);
    // Clearing everything also sets `access` to TarAccessClosed, which is 0, so a second close
    // returns TarOk without calling the operation again.
    memset(reader, 0, sizeof(*reader));
    return result;
}

// `position` moves only when the seek succeeded, so after a failure it still tells where the
// reader last stood.
static TarResult tar_reader_seek(TarReader* reader, uint32_t position) {
    TarResult result = reader->ops->seek(reader->stream, position);
    if(result != TarOk) {
        return result;
    }
    reader->position = position;
    return TarOk;
}

// Also serves the extended headers, whose contents are read as the data of a current entry. It
// stops at the entry's real size, so padding is never delivered: with 700 bytes of data and a
// 512-byte buffer, the calls return 512, 188 and then 0.
int32_t tar_reader_read_data(TarReader* reader, void* data, uint32_t size) {
    if(reader->access != TarAccessRead || !reader->has_entry) {
        return TarErrorNotOpen;
    }
    // Cannot wrap: `data_read` starts at 0 and grows only by counts limited to what is left.
    uint32_t left = reader->data_size - reader->data_read;
    uint32_t count = size < left ? size : left;
    // The count is returned as a signed 32-bit number, where negative values mean errors, so a
    // larger request is served in part and the caller reads again.
    if(count > INT32_MAX) {
        count = INT32_MAX;
    }
    if(count == 0) {
        return 0;
    }
    TarResult result = reader->ops->read(reader->stream, data, count);
    if(result != TarOk) {
        return result;
    }
    reader->data_read += count;
    reader->position += count;
    return static_cast<int32_t>(count);
}

bool tar_reader_data_exhausted(const TarReader* reader) {
    return !reader->has_entry || reader->data_read == reader->data_size;
}

/* Pax records: "<length> <key>=<value>\n", the length counting the whole
 * record in decimal. */
typedef enum {
    TarPaxLength,
    TarPaxKey,
    TarPaxValue,
} TarPaxState;

/* Keys whose value changes how the next entry reads. */
typedef enum {
    TarPaxKeyOther,
    TarPaxKeyPath,
    TarPaxKeySize,
} TarPaxKind;

/* Decimal digits of the longest size value kept. */
#define TAR_PAX_SIZE_DIGITS 20u

// State of a byte-wise parser, so records may straddle the 512-byte reads. It starts zeroed, and
// returns to TarPaxLength with zero counters after each complete record.
typedef struct {
    TarPaxState state;
    uint32_t length;   /* of the current record */
    uint32_t consumed; /* bytes of it seen */
    // Digits of the length seen so far; tells a missing length from a zero one and caps how long
    // it may be.
    uint32_t digits;
    char key[16];
    size_t key_length; /* may pass sizeof(key): only the start is kept */
    TarPaxKind kind;
    // Bytes of the value stored so far, used as the write index; it stays 0 for keys of kind
    // TarPaxKeyOther.
    uint32_t value_length;
    // Not terminated; `value_length` gives the number of digits.
    char size[TAR_PAX_SIZE_DIGITS];
} TarPaxParser;

// Comparing the full length first keeps an overlong key from matching by its start, and keeps
// memcmp inside the kept bytes, as the keys asked for are shorter than the buffer.
static bool tar_pax_key_is(const TarPaxParser* parser, const char* key) {
    return parser->key_length == strlen(key) && memcmp(parser->key, key, parser->key_length) == 0;
}

/* Classifies the key just ended; `global` records may not rename or resize. */
static TarResult tar_pax_key_end(TarPaxParser* parser, bool global) {
    static const char sparse[] = "GNU.sparse.";
    // A key longer than the buffer still shows its first 16 bytes, enough for the 11 of the sparse
    // prefix, so "GNU.sparse.major" and longer ones are recognised.
    size_t kept = parser->key_length < sizeof(parser->key) ? parser->key_length : sizeof(parser->key);
    if(kept >= sizeof(sparse) - 1 && memcmp(parser->key, sparse, sizeof(sparse) - 1) == 0) {
        return TarErrorSparse;
    }
    parser->kind = tar_pax_key_is(parser, "path")   ? TarPaxKeyPath
                   : tar_pax_key_is(parser, "size") ? TarPaxKeySize
                                                    : TarPaxKeyOther;
    if(parser->kind != TarPaxKeyOther && global) {
        return TarErrorPax;
    }
    // What remains after the "=" less the closing newline. For "12 path=a/b\n" the "=" is byte 8,
    // so the value has 12 - 8 - 1 = 3 bytes. The caller has checked that `consumed` is below
    // `length`, so this cannot wrap.
    uint32_t value_length = parser->length - parser->consumed - 1u;
    // These two limits are what allow tar_pax_value_byte to store without checking bounds; a path
    // of exactly TAR_NAME_MAX still leaves room for its terminator.
    if(parser->kind == TarPaxKeyPath && value_length > TAR_NAME_MAX) {
        return TarErrorName;
    }
    if(parser->kind == TarPaxKeySize && value_length > TAR_PAX_SIZE_DIGITS) {
        return TarErrorRange;
    }
    parser->value_length = 0;
    return TarOk;
}

// Takes one value byte, the closing newline excluded. A path goes straight into the reader's
// `long_name`, while size digits are collected for tar_pax_value_end. Values of other keys are
// dropped.
static TarResult tar_pax_value_byte(TarReader* reader, TarPaxParser* parser, uint8_t byte) {
    if(parser->kind == TarPaxKeyPath) {
        if(byte == '\0') {
            return TarErrorName;
        }
        reader->long_name[parser->value_length++] = static_cast<char>(byte);
    } else if(parser->kind == TarPaxKeySize) {
        if(byte < '0' || byte > '9') {
            return TarErrorField;
        }
        parser->size[parser->value_length++] = static_cast<char>(byte);
    }
    return TarOk;
}

/* Applies a complete record; an empty value drops an earlier one. */
static TarResult tar_pax_value_end(TarReader* reader, const TarPaxParser* parser) {
    if(parser->kind == TarPaxKeyPath) {
        reader->long_name[parser->value_length] = '\0';
        reader->has_long_name = parser->value_length > 0;
    } else if(parser->kind == TarPaxKeySize) {
        uint64_t size = 0;
        for(uint32_t i = 0; i < parser->value_length; i++) {
            size = size * 10u + static_cast<uint64_t>(parser->size[i] - '0');
            // Tested per digit, so twenty digits cannot overflow the 64-bit sum: 4294967295 is
            // accepted, 4294967296 is TarErrorRange, and leading zeros do no harm.
            if(size > UINT32_MAX) {
                return TarErrorRange;
            }
        }
        reader->long_size = static_cast<uint32_t>(size);
        reader->has_long_size = parser->value_length > 0;
    }
    return TarOk;
}

static TarResult tar_pax_feed(TarReader* reader, TarPaxParser* parser, uint8_t byte, bool global) {
    // Counted before the switch, so in every state `consumed` includes the current byte and equals
    // `length` exactly on the record's last one.
    parser->consumed++;
    switch(parser->state) {
    case TarPaxLength:
        if(byte >= '0' && byte <= '9') {
            // Seven digits reach 9999999, which covers the largest pax header accepted and keeps
            // `length` far from overflow.
            if(++parser->digits > 7) {
                return TarErrorPax;
            }
            parser->length = parser->length * 10u + (byte - '0');
            return TarOk;
        }
        // After the space at least three bytes must follow: a one-byte key, "=" and the newline.
        // "5 a=\n" just passes, as 5 is not below 2 + 3, while a length of 4 is refused.
        if(byte != ' ' || parser->digits == 0 || parser->length < parser->consumed + 3u) {
            return TarErrorPax;
        }
        parser->state = TarPaxKey;
        parser->key_length = 0;
        return TarOk;
    case TarPaxKey:
        if(byte == '=') {
            // The "=" may not be the record's last byte, because the newline has to follow it.
            if(parser->key_length == 0 || parser->consumed >= parser->length) {
                return TarErrorPax;
            }
            parser->state = TarPaxValue;
            return tar_pax_key_end(parser, global);
        }
        if(parser->key_length < sizeof(parser->key)) {
            parser->key[parser->key_length] = static_cast<char>(byte);
        }
        // Counts past the buffer's end on purpose, so that a long key keeps its true length for
        // the comparison.
        parser->key_length++;
        return parser->consumed < parser->length ? TarOk : TarErrorPax;
    case TarPaxValue:
        if(parser->consumed < parser->length) {
            return tar_pax_value_byte(reader, parser, byte);
        }
        if(byte != '\n') {
            return TarErrorPax;
        }
        parser->state = TarPaxLength;
        parser->length = 0;
        parser->consumed = 0;
        parser->digits = 0;
        return tar_pax_value_end(reader, parser);
    }
    return TarErrorPax;
}

/* Reads the current pax header's records and keeps the ones for the next
 * entry. */
static TarResult tar_reader_read_pax(TarReader* reader, bool global) {
    if(reader->data_size > TAR_PAX_MAX_SIZE) {
        return TarErrorPax;
    }
    TarPaxParser parser;
    memset(&parser, 0, sizeof(parser));
    while(true) {
        // Overwrites the header block, which is already parsed into `header`. The last read is cut
        // to the data's real end, so padding is not fed to the parser.
        int32_t count = tar_reader_read_data(reader, reader->block, TAR_BLOCK_SIZE);
        if(count < 0) {
            return static_cast<TarResult>(count);
        }
        if(count == 0) {
            break;
        }
        for(int32_t i = 0; i < count; i++) {
            TarResult result = tar_pax_feed(reader, &parser, reader->block[i], global);
            if(result != TarOk) {
                return result;
            }
        }
    }
    // The data must end exactly between two records; a record cut short leaves `consumed` above 0
    // or another state. A header with no data at all passes.
    return parser.state == TarPaxLength && parser.consumed == 0 ? TarOk : TarErrorPax;
}

/* A GNU long-name entry: the name, then NULs up to the data's end. */
static TarResult tar_reader_read_long_name(TarReader* reader) {
    uint32_t size = reader->data_size;
    // One byte more than TAR_NAME_MAX is allowed, for the NUL stored with the name.
    if(size == 0 || size > sizeof(reader->long_name)) {
        return TarErrorName;
    }
    // `size` is non-zero and no more than the entry's data, so a non-negative result means all of
    // it was read.
    int32_t count = tar_reader_read_data(reader, reader->long_name, size);
    if(count < 0) {
        return static_cast<TarResult>(count);
    }
    size_t length = tar_field_length(reinterpret_cast<const uint8_t*>(reader->long_name), size);
    // A length equal to the buffer means 1025 bytes without a NUL: too long, and no room for the
    // terminator below.
    if(length == 0 || length == sizeof(reader->long_name)) {
        return TarErrorName;
    }
    for(size_t i = length; i < size; i++) {
        if(reader->long_name[i] != '\0') {
            return TarErrorName;
        }
    }
    reader->long_name[length] = '\0';
    reader->has_long_name = true;
    return TarOk;
}

/* Makes `size` bytes after the header the current entry's data. */
static TarResult tar_reader_begin_data(TarReader* reader, uint32_t size) {
    // The first test keeps tar_round_up from wrapping, the second keeps the next header's position
    // within 32 bits. tar_reader_next_entry relies on both when it computes that position
    // unchecked.
    if(size > UINT32_MAX - (TAR_BLOCK_SIZE - 1u) ||
       static_cast<uint64_t>(reader->data_start) + tar_round_up(size) > UINT32_MAX) {
        return TarErrorRange;
    }
    reader->data_size = size;
    reader->data_read = 0;
    reader->has_entry = true;
    return TarOk;
}

static TarResult tar_reader_read_block(TarReader* reader) {
    // Refuses a block whose end would make `position` wrap to a small value.
    if(reader->position > UINT32_MAX - TAR_BLOCK_SIZE) {
        return TarErrorRange;
    }
    TarResult result = reader->ops->read(reader->stream, reader->block, TAR_BLOCK_SIZE);
    if(result == TarOk) {
        reader->position += TAR_BLOCK_SIZE;
    }
    return result;
}

/* After a zero block: a second one ends the archive; so does the end of the
 * data, with a warning. Anything else means entries would be dropped. */
static TarResult tar_reader_end(TarReader* reader) {
    // A name or size still waiting here belongs to an entry that never came, so the archive is
    // reported as incomplete rather than ended.
    bool pending = reader->has_long_name || reader->has_long_size;
    if(tar_reader_read_block(reader) != TarOk) {
        if(!pending) {
            VORN_LOG_W(TAG, "One end block at %lu, then the end of the data", (unsigned long)reader->position);
        }
        return pending ? TarErrorEnd : TarOk;
    }
    // `has_entry` was cleared before this block was read, so TarOk from here tells
    // tar_reader_foreach that the walk is over.
    return pending || !tar_header_is_zero(reader->block) ? TarErrorEnd : TarOk;
}

/* Reads the next header into reader->header, applying and consuming the
 * extended headers before it. TarOk with has_entry false at the end. */
static TarResult tar_reader_next_entry(TarReader* reader) {
    TarHeader* header = &reader->header;
    while(true) {
        if(reader->has_entry) {
            reader->has_entry = false;
            /* Checked to fit when the header was read. */
            uint32_t next = reader->data_start + tar_round_up(reader->data_size);
            // Skips unread data and padding. For data at 512 with 700 bytes the next header is at
            // 512 + 1024 = 1536; a handler that read it all stands at 1212 and a seek follows.
            // Data that fills whole blocks and was read to its end needs none.
            if(next != reader->position) {
                TarResult result = tar_reader_seek(reader, next);
                if(result != TarOk) {
                    return result;
                }
            }
        }
        TarResult result = tar_reader_read_block(reader);
        if(result != TarOk) {
            return result;
        }
        if(tar_header_is_zero(reader->block)) {
            return tar_reader_end(reader);
        }
        result = tar_header_parse(reader->block, header);
        if(result != TarOk) {
            return result;
        }
        // The stream now stands just after the header, where the data begins. This and the call
        // below come before the switch because the extended-header readers fetch their contents
        // through tar_reader_read_data.
        reader->data_start = reader->position;
        result = tar_reader_begin_data(reader, header->size);
        if(result != TarOk) {
            return result;
        }
        switch(header->type) {
        case TarTypeGnuLongName:
            result = tar_reader_read_long_name(reader);
            break;
        case TarTypeGnuLongLink: /* only links use it, and they are not extracted */
            // Nothing is read; the next turn of the loop seeks past the data.
            break;
        case TarTypePaxEntry:
        case TarTypePaxGlobal:
            result = tar_reader_read_pax(reader, header->type == TarTypePaxGlobal);
            break;
        case TarTypeGnuSparse:
            return TarErrorSparse;
        default:
            // A GNU long name and a pax path share `long_name`, so when both precede an entry the
            // later one wins. Both name buffers have the same size, so the copy brings the
            // terminator along.
            if(reader->has_long_name) {
                memcpy(header->name, reader->long_name, sizeof(header->name));
            }
            if(reader->has_long_size) {
                header->size = reader->long_size;
                // Without this the reader would limit reads, and look for the next header, by the
                // size in the header block instead of the pax one.
                result = tar_reader_begin_data(reader, header->size);
            }
            // Consumed by this entry; left set, they would rename or resize the following one as
            // well.
            reader->has_long_name = false;
            reader->has_long_size = false;
            return result;
        }
        if(result != TarOk) {
            return result;
        }
    }
}

TarResult tar_reader_foreach(TarReader* reader, TarEntryHandler handler, void* context) {
    if(reader->access != TarAccessRead) {
        return TarErrorNotOpen;
    }
    // Drops what an earlier walk left behind, so the first step does not seek past an old entry
    // and no stale name or size is applied. The same open reader can thus be walked again.
    reader->has_entry = false;
    reader->has_long_name = false;
    reader->has_long_size = false;
    TarResult result = tar_reader_seek(reader, 0);
    while(result == TarOk) {
        result = tar_reader_next_entry(reader);
        // TarOk without a current entry is the regular end, which leaves the loop with TarOk as
        // the result.
        if(result != TarOk || !reader->has_entry) {
            break;
        }
        if(handler(reader, &reader->header, context) != TarOk) {
            return TarErrorHandler;
        }
    }
    if(result != TarOk) {
        VORN_LOG_E(TAG, "Archive unreadable at %lu: %s", (unsigned long)reader->position, tar_result_get_desc(result));
    }
    return result;
}

// Returns string literals, which the caller must not free. Values outside the enum, which can come
// from an I/O operation, fall through to the last return.
const char* tar_result_get_desc(TarResult result) {
    switch(result) {
    case TarOk:
        return "ok";
    case TarErrorRead:
        return "read error";
    case TarErrorWrite:
        return "write error";
    case TarErrorSeek:
        return "seek error";
    case TarErrorChecksum:
        return "bad header checksum";
    case TarErrorField:
        return "bad header field";
    case TarErrorRange:
        return "entry beyond the 32-bit range";
    case TarErrorHandler:
        return "entry handler failed";
    case TarErrorNotOpen:
        return "archive not open for this";
    case TarErrorPax:
        return "malformed pax header, or a global one that renames or resizes";
    case TarErrorEnd:
        return "entries after a zero block, or extended headers with no entry";
    case TarErrorName:
        return "long name too long or malformed";
    case TarErrorSparse:
        return "sparse file: not extracted";
    }
    return "unknown error";
}
