/* The built-in decoders: in-memory descriptors (decoded as they are) and our
 * image files (docs/image-format.md), read whole into one block. */
#include <gfx/lv_fs.h>
#include <gfx/lv_log.h>

#include <string.h>

#include "lv_image_decoder_i.h"

// Turns an image source into a header and a descriptor of its pixels, through two decoders. Each
// has an info callback that claims a source or rejects it, and an open callback that relies on
// that claim and does not repeat the source type check. Both check headers with checked_data_size,
// whose result is the number of data bytes the source must supply. For files, open_image_file does
// the shared work of info and open, and file_open then loads the data into a block that file_close
// frees. Compressed images are reported and refused.
#define PALETTE_ENTRY_SIZE 4u

static uint16_t get_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static uint32_t get_le32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting a byte of 0x80 or more by 24
    // would reach the sign bit of int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* Logs why a compressed image cannot be opened; `sub` is its compression
 * sub-header, NULL when the source is too short to hold one. */
static void log_compressed(const uint8_t* sub, const char* name) {
    if(sub == NULL) {
        lv_image_decoder_log_bad_source("Image %s: too short for its compression header", name);
        return;
    }
    const uint32_t method = get_le32(sub);
    if(method == LV_IMAGE_COMPRESS_RLE)
        lv_image_decoder_log_bad_source("RLE decompress is not enabled");
    else if(method == LV_IMAGE_COMPRESS_LZ4)
        lv_image_decoder_log_bad_source("LZ4 decompress is not enabled");
    else
        lv_image_decoder_log_bad_source("Unknown image compression method %u: %s", static_cast<unsigned>(method), name);
}

/* The formats images may have. */
static bool cf_supported(uint8_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_RGB888:
    case LV_COLOR_FORMAT_ARGB8888:
        return true;
    default:
        return false;
    }
}

/* Checks an uncompressed header; the bytes of its palette and rows, or 0
 * (logged) when the decoders cannot use it. */
static uint32_t checked_data_size(const lv_image_header_t* header, const char* name) {
    if(!cf_supported(header->cf)) {
        lv_image_decoder_log_bad_source("Image %s: unsupported colour format 0x%02x", name, header->cf);
        return 0;
    }
    const lv_color_format_t cf = static_cast<lv_color_format_t>(header->cf);
    // Zero sides are refused here, so a return value of 0 is free to mean failure.
    if(header->w == 0 || header->h == 0 || header->w > LV_IMAGE_MAX_SIDE || header->h > LV_IMAGE_MAX_SIDE) {
        lv_image_decoder_log_bad_source("Image %s: bad size %ux%u", name, header->w, header->h);
        return 0;
    }
    const uint32_t row = lv_image_stride(cf, header->w);
    // A larger stride is accepted as padding at the end of each row; a smaller one would make rows
    // overlap.
    if(header->stride < row) {
        lv_image_decoder_log_bad_source(
            "Image %s: stride %u below the row size %u", name, header->stride, static_cast<unsigned>(row)
        );
        return 0;
    }
    // The palette comes first, then h rows of stride bytes. An I4 image of 10 rows with stride 8
    // needs 16 * 4 + 10 * 8 = 144 bytes.
    return lv_color_format_get_palette_size(cf) * PALETTE_ENTRY_SIZE +
           static_cast<uint32_t>(header->h) * header->stride;
}

/* --- In-memory descriptors ------------------------------------------------ */

static lv_result_t variable_info(lv_image_decoder_t*, const void* src, lv_image_header_t* header) {
    if(lv_image_src_get_type(src) != LV_IMAGE_SRC_VARIABLE)
        return LV_RESULT_INVALID;
    const lv_image_dsc_t* image = static_cast<const lv_image_dsc_t*>(src);
    const char* name = "descriptor";
    // A descriptor without data counts as holding 0 bytes, so it fails the size check below
    // whatever its data_size says.
    const uint32_t available = image->data != NULL ? image->data_size : 0;
    if(image->header.flags & LV_IMAGE_FLAGS_COMPRESSED) {
        log_compressed(available >= LV_IMAGE_COMPRESSED_HEADER_SIZE ? image->data : NULL, name);
        return LV_RESULT_INVALID;
    }
    const uint32_t needed = checked_data_size(&image->header, name);
    if(needed == 0)
        return LV_RESULT_INVALID;
    // Spare bytes after the last row are tolerated here, whereas a file must match its size
    // exactly.
    if(available < needed) {
        lv_image_decoder_log_bad_source(
            "Image %s: data holds %u bytes, its header needs %u",
            name,
            static_cast<unsigned>(available),
            static_cast<unsigned>(needed)
        );
        return LV_RESULT_INVALID;
    }
    *header = image->header;
    return LV_RESULT_OK;
}

// Nothing is copied: decoded points at the caller's own descriptor, which must therefore outlive
// its use. This is also why this decoder needs no close callback.
static lv_result_t variable_open(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    dsc->decoded = static_cast<const lv_image_dsc_t*>(dsc->src);
    return LV_RESULT_OK;
}

/* --- Image files ---------------------------------------------------------- */

/* Reads the header (converting a legacy one) and, for a compressed image,
 * its sub-header; false (logged) when there is none to use. *offset: where
 * the palette or rows start. */
static bool
read_header(lv_fs_file_t* file, const char* path, lv_image_header_t* header, uint32_t* offset, bool* legacy) {
    // Room for both headers, read in one go. A small uncompressed file may end before the second
    // one, so a shorter read is an error only if the first header is incomplete or the image is
    // compressed.
    uint8_t bytes[LV_IMAGE_HEADER_SIZE + LV_IMAGE_COMPRESSED_HEADER_SIZE];
    uint32_t got = 0;
    const lv_fs_res_t res = lv_fs_read(file, bytes, sizeof(bytes), &got);
    *legacy = got > 0 && bytes[0] != LV_IMAGE_HEADER_MAGIC;
    *offset = *legacy ? LV_IMAGE_LEGACY_HEADER_SIZE : LV_IMAGE_HEADER_SIZE;
    if(res != LV_FS_RES_OK) {
        lv_image_decoder_log_bad_source("Image %s: read failed (error %d)", path, res);
        return false;
    }
    if(got < *offset) {
        lv_image_decoder_log_bad_source("Image %s: too short for its header", path);
        return false;
    }
    *header = lv_image_header_t{};
    if(*legacy) {
        // The legacy header packs the format into bits 0-4, the width into bits 10-20 and the
        // height into bits 21-31, so sides end at 2047. The word 0x06419004 means format 4, width
        // 100 and height 50. The flags stay 0, and an unsupported format keeps stride 0 until
        // checked_data_size refuses it.
        const uint32_t word = get_le32(bytes);
        header->magic = LV_IMAGE_HEADER_MAGIC;
        header->cf = static_cast<uint8_t>(word & 0x1F);
        header->w = static_cast<uint16_t>((word >> 10) & 0x7FF);
        header->h = static_cast<uint16_t>((word >> 21) & 0x7FF);
        /* Rows of the minimal size. */
        if(cf_supported(header->cf))
            header->stride =
                static_cast<uint16_t>(lv_image_stride(static_cast<lv_color_format_t>(header->cf), header->w));
        return true;
    }
    header->magic = bytes[0];
    header->cf = bytes[1];
    header->flags = get_le16(bytes + 2);
    header->w = get_le16(bytes + 4);
    header->h = get_le16(bytes + 6);
    header->stride = get_le16(bytes + 8);
    header->reserved = get_le16(bytes + 10);
    if(header->flags & LV_IMAGE_FLAGS_COMPRESSED) {
        // The sub-header is passed on only when it was read completely; otherwise the log says the
        // file is too short.
        log_compressed(got == sizeof(bytes) ? bytes + LV_IMAGE_HEADER_SIZE : NULL, path);
        return false;
    }
    return true;
}

/* Opens an image file and checks its header against its length; on success
 * the file is open at the first data byte and *data_size is the size of its
 * palette and rows. */
static bool
open_image_file(const char* path, lv_fs_file_t* file, lv_image_header_t* header, uint32_t* data_size, bool* legacy) {
    const lv_fs_res_t res = lv_fs_open(file, path, LV_FS_MODE_RD);
    if(res != LV_FS_RES_OK) {
        lv_image_decoder_log_bad_source("Image %s: cannot open (error %d)", path, res);
        return false;
    }
    uint32_t offset;
    uint32_t file_size = 0;
    bool ok = false;
    // The conditions run in order and the first failure ends the chain. data_size is assigned
    // inside this one, so the later ones can use it.
    if(!read_header(file, path, header, &offset, legacy) || (*data_size = checked_data_size(header, path)) == 0) {
        /* logged */
    } else if(lv_fs_seek(file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK || lv_fs_tell(file, &file_size) != LV_FS_RES_OK) {
        lv_image_decoder_log_bad_source("Image %s: cannot find its size", path);
    } else if(file_size != offset + *data_size) {
        lv_image_decoder_log_bad_source(
            "Image %s: file holds %u bytes, its header needs %u",
            path,
            static_cast<unsigned>(file_size),
            static_cast<unsigned>(offset + *data_size)
        );
    } else if(lv_fs_seek(file, offset, LV_FS_SEEK_SET) != LV_FS_RES_OK) {
        lv_image_decoder_log_bad_source("Image %s: cannot seek to its data", path);
    } else {
        ok = true;
    }
    // On failure the file is closed here, so callers close it only after success.
    if(!ok)
        lv_fs_close(file);
    return ok;
}

// The extension comparison is case-sensitive and exact. Other sources are left unclaimed without a
// log message.
static bool is_image_path(const void* src) {
    return lv_image_src_get_type(src) == LV_IMAGE_SRC_FILE &&
           strcmp(lv_fs_get_ext(static_cast<const char*>(src)), "image") == 0;
}

static lv_result_t file_info(lv_image_decoder_t*, const void* src, lv_image_header_t* header) {
    if(!is_image_path(src))
        return LV_RESULT_INVALID;
    const char* path = static_cast<const char*>(src);
    lv_fs_file_t file;
    uint32_t data_size;
    bool legacy;
    // header may already have been written when this fails, so its contents count only with
    // LV_RESULT_OK.
    if(!open_image_file(path, &file, header, &data_size, &legacy))
        return LV_RESULT_INVALID;
    lv_fs_close(&file);
    // Only the info step warns about a legacy header; file_open ignores the flag, so opening the
    // image does not repeat the message.
    if(legacy)
        LV_LOG_WARN("Legacy bin image detected: %s", path);
    return LV_RESULT_OK;
}

/* The decoded descriptor and its data share one block; the data starts at
 * an 8-byte boundary. */
#define DECODED_DATA_OFFSET ((sizeof(lv_image_dsc_t) + 7u) & ~static_cast<size_t>(7u))

// Opens and checks the file anew, since file_info kept nothing open. On success the descriptor
// owns one block, reachable through user_data; every failure path frees what was taken and leaves
// dsc untouched.
static lv_result_t file_open(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    const char* path = static_cast<const char*>(dsc->src);
    lv_fs_file_t file;
    lv_image_header_t header;
    uint32_t data_size;
    bool legacy;
    if(!open_image_file(path, &file, &header, &data_size, &legacy))
        return LV_RESULT_INVALID;
    uint8_t* block = static_cast<uint8_t*>(lv_malloc(DECODED_DATA_OFFSET + data_size));
    if(block == NULL) {
        lv_image_decoder_log_bad_source("Image %s: out of memory for %u bytes", path, static_cast<unsigned>(data_size));
        lv_fs_close(&file);
        return LV_RESULT_INVALID;
    }
    uint32_t got = 0;
    const lv_fs_res_t res = lv_fs_read(&file, block + DECODED_DATA_OFFSET, data_size, &got);
    // Closed before the result is examined, so both outcomes share this call.
    lv_fs_close(&file);
    if(res != LV_FS_RES_OK || got != data_size) {
        lv_image_decoder_log_bad_source("Image %s: read failed after %u bytes", path, static_cast<unsigned>(got));
        lv_free(block);
        return LV_RESULT_INVALID;
    }
    lv_image_dsc_t* image = reinterpret_cast<lv_image_dsc_t*>(block);
    // This is the normalised header: for a legacy file it holds the converted fields and the
    // computed stride, so users of the image need not know about the old layout.
    image->header = header;
    image->data_size = data_size;
    image->data = block + DECODED_DATA_OFFSET;
    dsc->header = header;
    dsc->decoded = image;
    // The block begins with the descriptor that decoded points to, so freeing it in file_close
    // ends the life of descriptor and pixels together.
    dsc->user_data = block;
    return LV_RESULT_OK;
}

static void file_close(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    lv_free(dsc->user_data);
}

// The two info callbacks claim different source types, in-memory descriptors and file paths, so no
// source is accepted by both.
void lv_bin_decoder_init(void) {
    lv_image_decoder_t* variable = lv_image_decoder_create();
    variable->info_cb = variable_info;
    variable->open_cb = variable_open;
    lv_image_decoder_t* file = lv_image_decoder_create();
    file->info_cb = file_info;
    file->open_cb = file_open;
    file->close_cb = file_close;
}
