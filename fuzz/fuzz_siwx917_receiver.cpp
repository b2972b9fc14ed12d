// Feeds the simulated SiWx917 bootloader arbitrary bytes from the device:
// either straight into its Kermit receiver or through its menus (optionally
// after a canned dialogue that reaches the transfer), with timeouts at a
// chosen rate. Any crash, hang, leak or out-of-bounds access is a bug, and
// the received file can never outgrow the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sim/siwx917/siwx917_bootloader.h>
#include <sim/siwx917/siwx917_kermit_rx.h>

namespace {

constexpr size_t kHeader = 6;

struct Sink {
    size_t sent = 0;
};

void sink_send(void* context, const uint8_t* data, size_t size) {
    (void)data;
    static_cast<Sink*>(context)->sent += size;
}
void sink_baud(void*, uint32_t) {}
void sink_timer(void*, uint32_t) {}
void sink_cancel(void*) {}
void sink_milestone(void*) {}

const Siwx917BootloaderIo kIo = {sink_send, sink_baud, sink_timer, sink_cancel, sink_milestone};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < kHeader) {
        return 0;
    }
    const uint8_t mode = data[0];
    const uint32_t timeout_every = data[1];
    Siwx917Session session;
    Sink sink;
    if(mode & 1) {
        Siwx917KermitRxConfig config = {
            95u + ((static_cast<uint32_t>(data[2]) << 8 | data[3]) % 8930u), data[4] % 4u, data[5] % 4u};
        Siwx917KermitRx* rx = siwx917_kermit_rx_alloc(&config, sink_send, &sink, &session);
        for(size_t i = kHeader; i < size; i++) {
            siwx917_kermit_rx_feed(rx, data[i]);
            if(timeout_every && i % timeout_every == 0) {
                siwx917_kermit_rx_timeout(rx);
            }
        }
        siwx917_kermit_rx_free(rx);
    } else {
        Siwx917Options options;
        options.silent_step = static_cast<Siwx917Step>(data[2] % 9);
        options.nak_every = data[3] % 4;
        options.corrupt_every = data[4] % 4;
        options.progress_ms = data[5] % 3;
        options.install_ms = data[5] % 5;
        uint32_t installs = 0;
        Siwx917Bootloader* b = siwx917_bootloader_alloc(&options, (mode & 4) != 0, &installs, &kIo, &sink, &session);
        siwx917_bootloader_start(b);
        siwx917_bootloader_timer(b);
        if(mode & 2) {
            for(uint8_t key : {'U', 'b', '4', 'U', 'B', '0'}) {
                siwx917_bootloader_feed(b, key);
            }
        }
        for(size_t i = kHeader; i < size; i++) {
            siwx917_bootloader_feed(b, data[i]);
            if(timeout_every && i % timeout_every == 0) {
                siwx917_bootloader_timer(b);
            }
        }
        siwx917_bootloader_free(b);
    }
    if(session.image.size() > size) {
        abort();
    }
    return 0;
}
