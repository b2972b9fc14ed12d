#include <tar/tar_reader.h>

#include <string.h>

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

static size_t tar_field_length(const uint8_t* field, size_t size) {
    size_t length = 0;
    while(length < size && field[length] != '\0') {
        length++;
    }
    return length;
}

bool tar_header_is_end(const uint8_t block[TAR_BLOCK_SIZE]) {
    return block[TAR_CHECKSUM_OFFSET] == '\0';
}

TarResult tar_header_parse(const uint8_t block[TAR_BLOCK_SIZE], TarHeader* header) {
    uint32_t checksum;
    if(!tar_parse_number(block + TAR_CHECKSUM_OFFSET, TAR_CHECKSUM_SIZE, &checksum)) {
        return TarErrorField;
    }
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
    if(memcmp(block + TAR_MAGIC_OFFSET, tar_posix_magic, sizeof(tar_posix_magic)) == 0 &&
       block[TAR_PREFIX_OFFSET] != '\0') {
        length = tar_field_length(block + TAR_PREFIX_OFFSET, TAR_PREFIX_SIZE);
        memcpy(header->name, block + TAR_PREFIX_OFFSET, length);
        header->name[length++] = '/';
    }
    size_t name_length = tar_field_length(block + TAR_NAME_OFFSET, TAR_NAME_SIZE);
    memcpy(header->name + length, block + TAR_NAME_OFFSET, name_length);
    header->name[length + name_length] = '\0';

    size_t link_length = tar_field_length(block + TAR_LINKNAME_OFFSET, TAR_LINKNAME_MAX);
    memcpy(header->linkname, block + TAR_LINKNAME_OFFSET, link_length);
    header->linkname[link_length] = '\0';

    header->type = static_cast<char>(block[TAR_TYPE_OFFSET]);
    return TarOk;
}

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
    memset(reader, 0, sizeof(*reader));
    return result;
}

static TarResult tar_reader_seek(TarReader* reader, uint32_t position) {
    TarResult result = reader->ops->seek(reader->stream, position);
    if(result != TarOk) {
        return result;
    }
    reader->position = position;
    return TarOk;
}

TarResult tar_reader_foreach(TarReader* reader, TarEntryHandler handler, void* context) {
    if(reader->access != TarAccessRead) {
        return TarErrorNotOpen;
    }
    reader->has_entry = false;
    TarResult result = tar_reader_seek(reader, 0);
    if(result != TarOk) {
        return result;
    }
    TarHeader* header = &reader->header;
    while(true) {
        if(reader->has_entry) {
            reader->has_entry = false;
            /* Checked to fit when the header was read. */
            uint32_t next = reader->data_start + tar_round_up(reader->data_size);
            if(next != reader->position) {
                result = tar_reader_seek(reader, next);
                if(result != TarOk) {
                    return result;
                }
            }
        }
        if(reader->position > UINT32_MAX - TAR_BLOCK_SIZE) {
            return TarErrorRange;
        }
        result = reader->ops->read(reader->stream, reader->block, TAR_BLOCK_SIZE);
        if(result != TarOk) {
            return result;
        }
        reader->position += TAR_BLOCK_SIZE;
        if(tar_header_is_end(reader->block)) {
            return TarOk;
        }
        result = tar_header_parse(reader->block, header);
        if(result != TarOk) {
            return result;
        }
        if(header->size > UINT32_MAX - (TAR_BLOCK_SIZE - 1u) ||
           static_cast<uint64_t>(reader->position) + tar_round_up(header->size) > UINT32_MAX) {
            return TarErrorRange;
        }
        reader->data_start = reader->position;
        reader->data_size = header->size;
        reader->data_read = 0;
        reader->has_entry = true;
        if(handler(reader, header, context) != TarOk) {
            return TarErrorHandler;
        }
    }
}

int32_t tar_reader_read_data(TarReader* reader, void* data, uint32_t size) {
    if(reader->access != TarAccessRead || !reader->has_entry) {
        return TarErrorNotOpen;
    }
    uint32_t left = reader->data_size - reader->data_read;
    uint32_t count = size < left ? size : left;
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

typedef struct {
    TarPaxState state;
    uint32_t length;   /* of the current record */
    uint32_t consumed; /* bytes of it seen */
    uint32_t digits;
    char key[16];
    size_t key_length; /* may pass sizeof(key): only the start is kept */
} TarPaxParser;

static bool tar_pax_key_overrides(const TarPaxParser* parser) {
    static const char* const keys[] = {"path", "linkpath", "size"};
    static const char sparse[] = "GNU.sparse.";
    size_t kept = parser->key_length < sizeof(parser->key) ? parser->key_length : sizeof(parser->key);
    for(const char* key : keys) {
        if(parser->key_length == strlen(key) && memcmp(parser->key, key, parser->key_length) == 0) {
            return true;
        }
    }
    return kept >= sizeof(sparse) - 1 && memcmp(parser->key, sparse, sizeof(sparse) - 1) == 0;
}

/* False for a malformed record. */
static bool tar_pax_feed(TarPaxParser* parser, uint8_t byte, bool* overrides) {
    parser->consumed++;
    switch(parser->state) {
    case TarPaxLength:
        if(byte >= '0' && byte <= '9') {
            if(++parser->digits > 7) {
                return false;
            }
            parser->length = parser->length * 10u + (byte - '0');
            return true;
        }
        if(byte != ' ' || parser->digits == 0 || parser->length < parser->consumed + 3u) {
            return false;
        }
        parser->state = TarPaxKey;
        parser->key_length = 0;
        return true;
    case TarPaxKey:
        if(byte == '=') {
            if(parser->key_length == 0 || parser->consumed >= parser->length) {
                return false;
            }
            if(tar_pax_key_overrides(parser)) {
                *overrides = true;
            }
            parser->state = TarPaxValue;
            return true;
        }
        if(parser->key_length < sizeof(parser->key)) {
            parser->key[parser->key_length] = static_cast<char>(byte);
        }
        parser->key_length++;
        return parser->consumed < parser->length;
    case TarPaxValue:
        if(parser->consumed < parser->length) {
            return true;
        }
        if(byte != '\n') {
            return false;
        }
        parser->state = TarPaxLength;
        parser->length = 0;
        parser->consumed = 0;
        parser->digits = 0;
        return true;
    }
    return false;
}

TarResult tar_reader_entry_overrides_next(TarReader* reader, const TarHeader* header, bool* overrides) {
    *overrides = false;
    if(header->type == TarTypeGnuLongName || header->type == TarTypeGnuLongLink) {
        *overrides = true;
        return TarOk;
    }
    if(header->type != TarTypePaxEntry && header->type != TarTypePaxGlobal) {
        return TarOk;
    }
    if(header->size > TAR_PAX_MAX_SIZE) {
        return TarErrorPax;
    }
    TarPaxParser parser;
    memset(&parser, 0, sizeof(parser));
    while(true) {
        int32_t count = tar_reader_read_data(reader, reader->block, TAR_BLOCK_SIZE);
        if(count < 0) {
            return static_cast<TarResult>(count);
        }
        if(count == 0) {
            break;
        }
        for(int32_t i = 0; i < count; i++) {
            if(!tar_pax_feed(&parser, reader->block[i], overrides)) {
                return TarErrorPax;
            }
        }
    }
    return parser.state == TarPaxLength && parser.consumed == 0 ? TarOk : TarErrorPax;
}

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
        return "malformed pax header";
    }
    return "unknown error";
}
