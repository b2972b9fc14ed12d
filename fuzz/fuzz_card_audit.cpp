// Audits a mutated volume: the input becomes partition 2 of a card image
// (its boot sector signature set, so the walk gets past the first check).
// Any crash, hang or out-of-bounds read is a bug.
#include <cstdint>
#include <cstring>
#include <vector>

#include "card_audit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kStart = 1;
    std::vector<uint8_t> image((kStart + (size + 511) / 512) * 512 + 512, 0);
    memcpy(&image[kStart * 512], data, size);
    uint32_t count = static_cast<uint32_t>(image.size() / 512 - kStart);
    uint8_t* entry = &image[446 + 16];
    entry[4] = 0x07;
    memcpy(entry + 8, &kStart, 4);
    memcpy(entry + 12, &count, 4);
    image[510] = image[kStart * 512 + 510] = 0x55;
    image[511] = image[kStart * 512 + 511] = 0xAA;
    std::vector<AuditVolume> volumes;
    card_audit(image.data(), image.size(), &volumes);
    return 0;
}
