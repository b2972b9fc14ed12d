/* QR code symbol encoder: byte mode, versions 1 to 10, error correction level
 * M, Reed-Solomon over GF(256), the function patterns and the eight masks
 * (the one with the lowest penalty wins). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define QR_VERSION_MAX 10
#define QR_SIZE_MAX (17 + 4 * QR_VERSION_MAX)

struct qr_symbol_t {
    uint8_t version;
    uint8_t mask;
    uint8_t size;                           /* modules a side: 17 + 4 * version */
    uint8_t dark[QR_SIZE_MAX][QR_SIZE_MAX]; /* [row][column], 1 = dark */
};

/* Encodes `len` bytes in the smallest version that holds them; false (the
 * symbol untouched) when even version 10 is too small. */
bool qr_encode(const uint8_t* data, size_t len, qr_symbol_t* out);

/* The largest byte count version 10 at level M holds. */
size_t qr_capacity_max(void);

/* Building blocks the encoder is made of, open to tests. */
uint16_t qr_format_bits(uint8_t mask);     /* 15 bits, level M, masked */
uint32_t qr_version_bits(uint8_t version); /* 18 bits, versions 7 and up */
/* The `ec_len` error-correction codewords of `data` (ec_len at most 30). */
void qr_reed_solomon(const uint8_t* data, size_t len, uint8_t* ec, size_t ec_len);
