// Character conversions from generated tables of code page 850 and of the
// Unicode simple upper-case mapping.
#include <fatfs/fatfs_unicode.h>

#include <string.h>

#include "fatfs_layout.h"

namespace {

// Converts characters between UTF-8, UTF-16 and code page 850, maps UTF-16 units to upper case and
// generates the compressed up-case table of an exFAT volume. The conversions keep no state. The
// table generator keeps its position in the caller's UpcaseWriter, which must be initialised
// first, and takes its mappings from fatfs_wtoupper, so the table on disk agrees with the case
// mapping used in memory.
struct UpcaseRun {
    uint16_t first;
    // Counts mapped units, not the width of the range: with step 2, a count of 3 reaches first +
    // 4.
    uint16_t count;
    uint16_t delta; // added modulo 2^16
    uint16_t step;  // 1: every unit of the run, 2: every other unit
};

#include "fatfs_unicode_tables.inc"

constexpr size_t kRunCount = sizeof(kUpcaseRuns) / sizeof(kUpcaseRuns[0]);

} // namespace

// ASCII is handled directly; the rest by binary search, which needs the runs sorted by first.
// Units without a mapping come back unchanged.
uint16_t fatfs_wtoupper(uint16_t ch) {
    if(ch < 0x80)
        return (ch >= 'a' && ch <= 'z') ? static_cast<uint16_t>(ch - 32) : ch;
    size_t lo = 0, hi = kRunCount;
    while(lo < hi) { // last run whose first <= ch
        size_t mid = (lo + hi) / 2;
        if(kUpcaseRuns[mid].first <= ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    if(lo == 0)
        return ch;
    const UpcaseRun& r = kUpcaseRuns[lo - 1];
    uint32_t off = ch - r.first;
    // A run from 0x101 with count 3 and step 2 would cover 0x101, 0x103 and 0x105; 0x102 has
    // offset 1 and is left alone.
    if(off % r.step != 0 || off / r.step >= r.count)
        return ch;
    return static_cast<uint16_t>(ch + r.delta);
}

// Returns 0 for a character the code page lacks, the same value as for U+0000.
uint8_t fatfs_uni2oem(uint16_t ch) {
    if(ch < 0x80)
        return static_cast<uint8_t>(ch);
    for(int i = 0; i < 128; i++) {
        if(kCp850ToUnicode[i] == ch)
            return static_cast<uint8_t>(0x80 + i);
    }
    return 0;
}

uint16_t fatfs_oem2uni(uint8_t oem) {
    return oem < 0x80 ? oem : kCp850ToUnicode[oem - 0x80];
}

bool fatfs_char_is_invalid(uint32_t c) {
    // The first test also keeps 0 away from strchr, which would find it as the string's
    // terminator.
    return c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?|", static_cast<int>(c)));
}

// Decodes one character and moves *p past it; on malformed input it returns 0xFFFFFFFF and leaves
// *p alone. A terminator decodes as 0 and is stepped over too, so the caller must stop there. The
// bytes E2 82 AC give 0x20AC.
uint32_t fatfs_utf8_next(const char** p) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(*p);
    uint32_t c = s[0];
    int extra;
    if(c < 0x80)
        extra = 0;
    else if((c & 0xE0) == 0xC0) {
        extra = 1;
        c &= 0x1F;
    } else if((c & 0xF0) == 0xE0) {
        extra = 2;
        c &= 0x0F;
    } else if((c & 0xF8) == 0xF0) {
        extra = 3;
        c &= 0x07;
    } else
        return 0xFFFFFFFF;
    for(int i = 1; i <= extra; i++) {
        // A terminator is no continuation byte, so a sequence cut short is not read beyond the end
        // of the string.
        if((s[i] & 0xC0) != 0x80)
            return 0xFFFFFFFF;
        c = (c << 6) | (s[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, such as C0 80 for 0, as well as surrogates and values beyond
    // Unicode.
    if(c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0xFFFFFFFF;
    *p += extra + 1;
    return c;
}

// Returns the length without the terminator, or 0 for an unpaired surrogate or lack of room, when
// out may hold unterminated partial output. Empty input also gives 0.
size_t fatfs_utf16_to_utf8(const uint16_t* in, size_t n, char* out, size_t cap) {
    size_t o = 0;
    for(size_t i = 0; i < n; i++) {
        uint32_t c = in[i];
        if(c >= 0xD800 && c < 0xDC00 && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            // Each half carries 10 bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            i++;
        } else if(c >= 0xD800 && c < 0xE000) {
            return 0;
        }
        uint8_t b[4];
        size_t len;
        if(c < 0x80) {
            b[0] = static_cast<uint8_t>(c);
            len = 1;
        } else if(c < 0x800) {
            b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 2;
        } else if(c < 0x10000) {
            b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 3;
        } else {
            b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 4;
        }
        // Keeps a byte for the terminator and never writes part of a character.
        if(o + len + 1 > cap)
            return 0;
        for(size_t k = 0; k < len; k++)
            out[o++] = static_cast<char>(b[k]);
    }
    if(o + 1 > cap)
        return 0;
    out[o] = 0;
    return o;
}

void fatfs_upcase_writer_init(UpcaseWriter* w) {
    w->next_char = 0;
    w->pending = 0;
}

// Produces one unit per call. A stretch of unmapped characters takes two calls, the marker and
// then its length, with pending holding the length in between. The table starts with the marker,
// 97 for 0 to 0x60, then 0x41 for 'a'.
bool fatfs_upcase_writer_next(UpcaseWriter* w, uint16_t* unit) {
    if(w->pending) {
        *unit = static_cast<uint16_t>(w->pending);
        w->next_char += w->pending;
        w->pending = 0;
        return true;
    }
    if(w->next_char > 0xFFFF)
        return false;
    uint32_t c = w->next_char;
    uint16_t up = fatfs_wtoupper(static_cast<uint16_t>(c));
    if(up != c) {
        *unit = up;
        w->next_char++;
        return true;
    }
    uint32_t run = 1;
    while(c + run <= 0xFFFF && fatfs_wtoupper(static_cast<uint16_t>(c + run)) == c + run)
        run++;
    // A run that reaches 0xFFFF is compressed however short it is, because 0xFFFF written out
    // would be read as the marker.
    if(run < 3 && c != 0xFFFF && c + run <= 0xFFFF) { // short runs are cheaper written out
        *unit = static_cast<uint16_t>(c);
        w->next_char++;
        return true;
    }
    *unit = fatfs::kUpcaseRun;
    w->pending = run;
    return true;
}
