/* The font file loader (docs/font-format.md): the header, then the range
 * table, the glyph table and the bitmaps into one allocation behind the
 * lv_font_t, every field checked before the font is handed out. */
#include <gfx/lv_binfont_format.h>
#include <gfx/lv_fs.h>
#include <gfx/lv_log.h>

#include <string.h>

/* The tables are read straight into their in-memory arrays and decoded in
 * place, so a record and its struct must have the same size. */
static_assert(sizeof(lv_font_range_t) == LV_BINFONT_RANGE_SIZE, "range record size");
static_assert(sizeof(lv_font_glyph_t) == LV_BINFONT_GLYPH_SIZE, "glyph record size");
// The range table starts directly behind the lv_font_t, and its 32-bit fields need a four-byte
// boundary.
static_assert(sizeof(lv_font_t) % 4 == 0, "tables follow the font aligned");

static uint16_t get_u16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Assembles the value bytewise, low byte first, whatever the host's byte order: 78 56 34 12 gives
// 0x12345678.
static uint32_t get_u32(const uint8_t* p) {
    return (uint32_t)get_u16(p) | ((uint32_t)get_u16(p + 2) << 16);
}

// Only unpacks fields and judges none of them; bytes must hold a complete header.
// lv_binfont_check_header has to pass before any count or offset is used.
void lv_binfont_decode_header(const uint8_t* bytes, lv_binfont_header_t* header) {
    header->magic = get_u32(bytes + LV_BINFONT_HDR_MAGIC);
    header->version = get_u16(bytes + LV_BINFONT_HDR_VERSION);
    header->header_size = get_u16(bytes + LV_BINFONT_HDR_HEADER_SIZE);
    header->line_height = get_u16(bytes + LV_BINFONT_HDR_LINE_HEIGHT);
    header->base_line = get_u16(bytes + LV_BINFONT_HDR_BASE_LINE);
    header->bpp = bytes[LV_BINFONT_HDR_BPP];
    memcpy(header->reserved, bytes + LV_BINFONT_HDR_BPP + 1, sizeof(header->reserved));
    header->range_count = get_u32(bytes + LV_BINFONT_HDR_RANGE_COUNT);
    header->range_offset = get_u32(bytes + LV_BINFONT_HDR_RANGE_OFFSET);
    header->glyph_count = get_u32(bytes + LV_BINFONT_HDR_GLYPH_COUNT);
    header->glyph_offset = get_u32(bytes + LV_BINFONT_HDR_GLYPH_OFFSET);
    header->bitmap_size = get_u32(bytes + LV_BINFONT_HDR_BITMAP_SIZE);
    header->bitmap_offset = get_u32(bytes + LV_BINFONT_HDR_BITMAP_OFFSET);
}

// Returns NULL for a usable header, otherwise a constant string naming the first problem found;
// the caller must not free it.
const char* lv_binfont_check_header(const lv_binfont_header_t* h) {
    if(h->magic != LV_BINFONT_MAGIC)
        return "not a font file (bad magic)";
    if(h->version != LV_BINFONT_VERSION)
        return "unsupported version";
    if(h->header_size != LV_BINFONT_HEADER_SIZE)
        return "bad header size";
    if(h->line_height < 1 || h->line_height > LV_BINFONT_MAX_LINE_HEIGHT || h->base_line >= h->line_height)
        return "bad line height or base line";
    if(h->bpp != 1 && h->bpp != 2 && h->bpp != 4 && h->bpp != 8)
        return "bad bits per pixel";
    if(h->reserved[0] != 0 || h->reserved[1] != 0 || h->reserved[2] != 0)
        return "reserved header bytes not zero";
    // These limits must be checked before the offsets below, whose sums depend on them, and they
    // also bound the sizes that load computes.
    if(h->range_count > LV_BINFONT_MAX_RANGES || h->glyph_count > LV_BINFONT_MAX_GLYPHS ||
       h->bitmap_size > LV_BINFONT_MAX_BITMAP_SIZE)
        return "too many ranges, glyphs or bitmap bytes";
    /* The counts are bounded, so these sums cannot overflow. */
    if(h->range_offset != LV_BINFONT_HEADER_SIZE ||
       h->glyph_offset != h->range_offset + h->range_count * LV_BINFONT_RANGE_SIZE ||
       h->bitmap_offset != h->glyph_offset + h->glyph_count * LV_BINFONT_GLYPH_SIZE)
        return "tables not where the header says";
    return NULL;
}

/* Decodes the range records in place and checks them: non-empty, sorted,
 * apart, inside Unicode, their glyphs inside the glyph table. */
static const char* decode_ranges(lv_font_range_t* ranges, uint32_t count, uint32_t glyph_count) {
    uint32_t next_free = 0; /* the first code point after the previous range */
    for(uint32_t i = 0; i < count; i++) {
        const uint8_t* record = (const uint8_t*)&ranges[i];
        // All three fields are copied out first, because the struct written below occupies the
        // same bytes as the record.
        uint32_t start = get_u32(record);
        uint32_t length = get_u32(record + 4);
        uint32_t glyph_id = get_u32(record + 8);
        // Compares against the room left instead of adding, since start + length could wrap. A
        // range starting at the last code point may only have length 1.
        if(length == 0 || start > LV_BINFONT_MAX_CODE_POINT || length > LV_BINFONT_MAX_CODE_POINT + 1 - start)
            return "bad code-point range";
        // Ranges may touch: one from 0x20 with length 0x5F sets next_free to 0x7F, and the next
        // may start right there.
        if(i > 0 && start < next_free)
            return "code-point ranges overlap or are not sorted";
        // With 10 glyphs, a range starting at glyph 8 may cover 2 code points; length 3 is
        // refused. The first test keeps the subtraction from wrapping.
        if(glyph_id > glyph_count || length > glyph_count - glyph_id)
            return "range points outside the glyph table";
        next_free = start + length;
        ranges[i].range_start = start;
        ranges[i].range_length = length;
        ranges[i].glyph_id_start = glyph_id;
    }
    return NULL;
}

static bool fits_offset(int16_t value) {
    return value >= -LV_BINFONT_MAX_OFFSET && value <= LV_BINFONT_MAX_OFFSET;
}

/* Decodes the glyph records in place and checks that each box is bounded
 * and its bitmap lies inside the bitmap block. */
static const char* decode_glyphs(lv_font_glyph_t* glyphs, uint32_t count, uint8_t bpp, uint32_t bitmap_size) {
    for(uint32_t i = 0; i < count; i++) {
        const uint8_t* record = (const uint8_t*)&glyphs[i];
        // Filled as a local and stored at the end, so the record is not overwritten while its
        // bytes are still being read.
        lv_font_glyph_t glyph;
        glyph.bitmap_index = get_u32(record);
        glyph.adv_w = get_u16(record + 4);
        glyph.box_w = get_u16(record + 6);
        glyph.box_h = get_u16(record + 8);
        // The offsets are signed: stored 0xFFFE becomes -2.
        glyph.ofs_x = (int16_t)get_u16(record + 10);
        glyph.ofs_y = (int16_t)get_u16(record + 12);
        uint16_t reserved = get_u16(record + 14);
        // A box has either both sides zero, as for a glyph without pixels, or neither.
        if(glyph.adv_w > LV_BINFONT_MAX_BOX || glyph.box_w > LV_BINFONT_MAX_BOX || glyph.box_h > LV_BINFONT_MAX_BOX ||
           !fits_offset(glyph.ofs_x) || !fits_offset(glyph.ofs_y) || (glyph.box_w == 0) != (glyph.box_h == 0) ||
           reserved != 0)
            return "bad glyph record";
        // Rows are padded to whole bytes: a box 5 wide and 7 high at 2 bits per pixel takes (10 +
        // 7) / 8 = 2 bytes per row, 14 in all.
        uint32_t bytes = (uint32_t)glyph.box_h * (((uint32_t)glyph.box_w * bpp + 7) / 8);
        // An index equal to bitmap_size is fine for a glyph without pixels, which needs 0 bytes.
        // Subtracting after the first test avoids a sum that could wrap.
        if(glyph.bitmap_index > bitmap_size || bytes > bitmap_size - glyph.bitmap_index)
            return "glyph bitmap outside the bitmap block";
        glyphs[i] = glyph;
    }
    return NULL;
}

/* A driver may hand out less than asked: reads on until the end of the file. */
static bool read_exact(lv_fs_file_t* file, void* buf, uint32_t size) {
    uint32_t done = 0;
    while(done < size) {
        uint32_t got = 0;
        // A read that succeeds with 0 bytes means the file has ended; without this test the loop
        // would never finish. A size of 0 succeeds without reading, so empty tables are fine.
        if(lv_fs_read(file, (uint8_t*)buf + done, size - done, &got) != LV_FS_RES_OK || got == 0)
            return false;
        done += got;
    }
    return true;
}

/* Reads and checks the whole file into one allocation; NULL with *why set. */
static lv_font_t* load(lv_fs_file_t* file, const char** why) {
    uint8_t bytes[LV_BINFONT_HEADER_SIZE];
    if(!read_exact(file, bytes, sizeof(bytes))) {
        *why = "short header";
        return NULL;
    }
    lv_binfont_header_t header;
    lv_binfont_decode_header(bytes, &header);
    *why = lv_binfont_check_header(&header);
    if(*why != NULL)
        return NULL;

    /* The file's size is checked before anything is allocated. */
    uint32_t file_size = 0;
    // Since the checked header leaves no gaps between the tables, the end of the bitmaps must be
    // the end of the file.
    uint32_t expected = header.bitmap_offset + header.bitmap_size;
    // Seeking to the end yields the size, and the last seek returns to the first byte after the
    // header, where the table reads continue.
    if(lv_fs_seek(file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK || lv_fs_tell(file, &file_size) != LV_FS_RES_OK ||
       lv_fs_seek(file, LV_BINFONT_HEADER_SIZE, LV_FS_SEEK_SET) != LV_FS_RES_OK) {
        *why = "cannot seek in the file";
        return NULL;
    }
    if(file_size != expected) {
        *why = file_size < expected ? "file shorter than its tables" : "data after the bitmaps";
        return NULL;
    }

    size_t ranges_size = (size_t)header.range_count * sizeof(lv_font_range_t);
    size_t glyphs_size = (size_t)header.glyph_count * sizeof(lv_font_glyph_t);
    uint8_t* block = (uint8_t*)lv_malloc(sizeof(lv_font_t) + ranges_size + glyphs_size + header.bitmap_size);
    lv_font_t* font = (lv_font_t*)block;
    lv_font_range_t* ranges = (lv_font_range_t*)(block + sizeof(lv_font_t));
    lv_font_glyph_t* glyphs = (lv_font_glyph_t*)(block + sizeof(lv_font_t) + ranges_size);
    uint8_t* bitmaps = block + sizeof(lv_font_t) + ranges_size + glyphs_size;

    // The tables lie in the file in this order without gaps, so no seek is needed between the
    // reads. Decoding starts once all three have arrived.
    if(!read_exact(file, ranges, (uint32_t)ranges_size) || !read_exact(file, glyphs, (uint32_t)glyphs_size) ||
       !read_exact(file, bitmaps, header.bitmap_size))
        *why = "read failed";
    else if((*why = decode_ranges(ranges, header.range_count, header.glyph_count)) == NULL)
        *why = decode_glyphs(glyphs, header.glyph_count, header.bpp, header.bitmap_size);
    // The header check left *why NULL, so a value here means a read or a decoding step failed, and
    // the partly filled block is dropped.
    if(*why != NULL) {
        lv_free(block);
        return NULL;
    }

    // The font is filled in after all checks. Its table pointers lead into its own block, so they
    // stay valid exactly as long as the font does.
    font->line_height = header.line_height;
    font->base_line = header.base_line;
    font->bpp = header.bpp;
    font->range_count = header.range_count;
    font->ranges = ranges;
    font->glyph_count = header.glyph_count;
    font->glyphs = glyphs;
    font->bitmap_size = header.bitmap_size;
    font->bitmaps = bitmaps;
    font->user_data = NULL;
    return font;
}

// The path from file to font: load does the reading and checking, and the file is closed whatever
// the outcome. The font needs no open file later, since its bitmaps are in memory. Each failure is
// logged with its reason and returns NULL.
lv_font_t* lv_binfont_create(const char* path) {
    lv_fs_file_t file;
    if(lv_fs_open(&file, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        LV_LOG_WARN("font %s: cannot open", path);
        return NULL;
    }
    const char* why = NULL;
    lv_font_t* font = load(&file, &why);
    lv_fs_close(&file);
    if(font == NULL)
        LV_LOG_WARN("font %s: %s", path, why);
    return font;
}

// The font is the start of the single block that load allocated, so this also releases its ranges,
// glyphs and bitmaps. It suits fonts from lv_binfont_create, not ones whose tables live elsewhere.
void lv_binfont_destroy(lv_font_t* font) {
    lv_free(font);
}
