#include <toolbox/bit_queue.h>

#include <vorn/core/check.h>

void bit_queue_init(BitQ* bit_queue, const uint8_t* buffer, size_t size_bits) {
    vorn_check(bit_queue);
    vorn_check(buffer);
    bit_queue->buffer = buffer;
    bit_queue->size_bits = size_bits;
    bit_queue->size_bytes = (size_bits + 7) / 8;
    bit_queue->byte_pos = 0;
    bit_queue->bit_pos = 0;
    bit_queue->bit_pos_total = 0;
}

size_t bit_queue_read(BitQ* bit_queue, uint8_t width) {
    vorn_check(bit_queue);
    vorn_check(width <= 32);
    size_t result = 0;
    while(width > 0 && bit_queue->bit_pos_total < bit_queue->size_bits) {
        if(bit_queue->bit_pos == 8) {
            bit_queue->byte_pos++;
            bit_queue->bit_pos = 0;
        }
        const size_t available = 8 - bit_queue->bit_pos;
        const size_t take = width < available ? width : available;
        const uint8_t byte = bit_queue->buffer[bit_queue->byte_pos];
        const size_t bits = (byte >> (available - take)) & ((1u << take) - 1u);
        result = (result << take) | bits;
        bit_queue->bit_pos += take;
        bit_queue->bit_pos_total += take;
        width = static_cast<uint8_t>(width - take);
    }
    return result;
}

bool bit_queue_end(const BitQ* bit_queue) {
    vorn_check(bit_queue);
    return bit_queue->bit_pos_total >= bit_queue->size_bits;
}
