/* A simulated SiWx917 co-processor on the board's serial line and its reset
 * and boot-strap wires.
 *
 * The model watches the reset wire (active low) and the boot strap. When
 * reset is released with the strap low it boots its serial bootloader,
 * otherwise its firmware (which stays silent and ignores the line). A
 * falling reset edge ends whatever ran, at once.
 *
 * The bootloader's dialogue, at 115200 baud after reset (texts with CR LF):
 *
 *   after boot_ms:   a banner ending in "Enter 'U' to open the menu"
 *   'U'            → the main menu: "B  Burn Wireless Firmware (NWP)",
 *                    "4  Burn MCU Firmware (M4)", "b  Change UART Baud Rate",
 *                    then "Enter Next Command"
 *   'b'            → the speed menu "0 9600", "1 38400", "2 230400",
 *                    "3 460800", "4 921600", "5 115200" (the last line)
 *   '0'..'5'       → the line switches to that speed at the end of the key;
 *                    the first 'U' that arrives intact at the new speed is
 *                    answered with 'U' (0x55, for the sender's speed
 *                    measurement), "Baud Rate was updated successfully!" and
 *                    the main menu again
 *   'B' / '4'      → "Enter Wireless Image No(0-f)" / "Enter M4 Image No(1-f)"
 *   slot key       → "Send NWP firmware(*.rps) " (trailing blank, nothing
 *                    after it) / "Send MCU firmware(*.rps) ", then the
 *                    Kermit receiver takes the line
 *   transfer done  → "Installing the image" at once, a '.' every progress_ms
 *                    (if set), and after install_ms "Upgradation Successful"
 *                    or "Upgradation Failed", then the main menu again
 *
 * Other keys, and bytes garbled on the line, are ignored. Every byte that
 * arrives outside the Kermit transfer is recorded as it was sampled (the
 * terminator of the transfer's last packet counts as part of it).
 *
 * Kermit receiver: answers Send-Init with 13 parameters (MAXL 94, its own
 * timeout, no padding, CR, '#', no eighth-bit prefix, block check 1, no
 * repeat counts, extended-length packets, no windows, MAXLX from
 * max_ext_length); takes F, A, D, Z and B packets, NAKs a packet with a bad
 * block check, acknowledges a repeated packet again, and after the sender's
 * timeout (from its Send-Init) without a byte resends its last answer (a
 * NAK before anything arrived); gives up after 5 timeouts in a row. An 'E'
 * packet ends the transfer. Control characters that a sender leaves
 * unprefixed in the data field are taken as they are. As the protocol has it, an extended packet's
 * LENX (its data and block check) may be at most MAXLX, so it carries at
 * most max_ext_length - 1 data bytes; a longer one is NAKed.
 *
 * Timing: bytes travel at the line's speed on the kernel host port's time
 * (virtual or real), 10 bit times per byte (sim/uart_line.h). The model
 * samples each byte from the device in the middle of its own bit times at
 * its own speed, so bytes sent while the two sides' speeds differ arrive
 * garbled, as the device's port does with the model's bytes.
 *
 * On the host board (USART2, PA4 reset, PC7 strap) attach it with
 * sim_coproc_attach_model (targets/sim/sim_coproc.h). Calls come from tests
 * while the scheduler is stopped, or from the simulated processor; the
 * record may be read at any time. */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <sim/uart_line.h>

/* A step of the dialogue at which the bootloader can be made to stay silent:
 * from that step on it prints nothing and answers nothing. */
typedef enum {
    Siwx917StepNone = 0,        /* never silent */
    Siwx917StepBanner = 1,      /* no output at all after reset */
    Siwx917StepMainMenu = 2,    /* no main menu after 'U' */
    Siwx917StepBaudMenu = 3,    /* no speed menu after 'b' */
    Siwx917StepBaudConfirm = 4, /* no answer to 'U' at the new speed */
    Siwx917StepSlotPrompt = 5,  /* no slot prompt after the image type */
    Siwx917StepSendPrompt = 6,  /* no send prompt after the slot */
    Siwx917StepTransfer = 7,    /* no Kermit answer at all */
    Siwx917StepVerdict = 8,     /* "Installing the image", then nothing */
} Siwx917Step;

struct Siwx917Options {
    uint32_t boot_ms = 20;         /* reset release to the banner */
    uint32_t install_ms = 1000;    /* end of the transfer to the verdict */
    uint32_t progress_ms = 0;      /* a '.' this often while installing; 0: none */
    bool install_succeeds = true;  /* the verdict */
    uint32_t failing_installs = 0; /* the first N installs fail whatever the verdict */
    Siwx917Step silent_step = Siwx917StepNone;
    uint32_t silent_sessions = 0;   /* silence in the first N bootloader sessions; 0: in every one */
    uint32_t nak_every = 0;         /* NAK every Nth new packet once (its resend is taken); 0: never */
    uint32_t corrupt_every = 0;     /* a wrong block check on every Nth new answer; 0: never */
    uint32_t noise_rx_every = 0;    /* every Nth byte from the device arrives with a bit flipped */
    uint32_t noise_tx_every = 0;    /* every Nth byte to the device leaves with a bit flipped and
                                       the receiver's noise flag */
    uint32_t max_ext_length = 9024; /* MAXLX offered (longest LENX), 95 to 9024 */
    std::string record_dir;         /* non-empty: each session's record is written there (below) */
};

/* Parses one KEY=VALUE setting into `options`: boot-ms, install-ms,
 * progress-ms, failing-installs, silent-sessions, nak-every, corrupt-every,
 * noise-rx-every, noise-tx-every, max-ext-length (whole numbers),
 * verdict=success|fail, silent=none|banner|menu|baud-menu|baud-confirm|
 * slot-prompt|send-prompt|transfer|verdict, record=DIR (an existing
 * folder). False with `error` set for anything else. */
bool siwx917_options_parse(Siwx917Options* options, const char* setting, std::string* error);

typedef enum {
    Siwx917VerdictNone = 0,
    Siwx917VerdictSuccess = 1,
    Siwx917VerdictFailure = 2,
} Siwx917Verdict;

/* One boot into the bootloader, up to the next reset. */
struct Siwx917Session {
    uint64_t boot_ns = 0;           /* reset release, host port time */
    std::vector<uint32_t> bauds;    /* the line speeds it ran at, in order, 115200 first */
    std::string input;              /* every byte outside the transfer, as sampled */
    char image_type = 0;            /* 'B' (NWP) or '4' (M4); 0: none chosen */
    char slot = 0;                  /* '0'..'f'; 0: none chosen */
    bool transfer_started = false;  /* a Send-Init arrived */
    uint64_t transfer_start_ns = 0; /* when, host port time */
    uint64_t transfer_end_ns = 0;   /* when the transfer ended (completed or aborted) */
    std::string file_name;          /* from the file header packet */
    std::vector<uint8_t> image;     /* the file's data as received */
    bool transfer_complete = false; /* the break packet was acknowledged */
    bool transfer_aborted = false;  /* an 'E' packet, or too many timeouts */
    Siwx917Verdict verdict = Siwx917VerdictNone;
    uint32_t sender_timeout_s = 0; /* TIME of the sender's Send-Init */
    uint32_t packets = 0;          /* intact packets received (repeats included) */
    uint32_t bad_packets = 0;      /* packets dropped for their block check or framing */
    uint32_t naks_sent = 0;
    uint32_t corrupted_sent = 0;
    uint32_t timeouts = 0;
    bool power_cut = false; /* the power failed during the session: what it holds is partial */
};

struct Siwx917Record {
    uint32_t firmware_boots = 0;
    std::vector<Siwx917Session> sessions;
};

/* Files in record_dir, written when a session ends (the next reset) and
 * whenever its transfer or verdict completes: session-N.txt (N from 1;
 * KEY=VALUE lines: image_type, slot, file_name, bauds (comma-separated),
 * input (hex), transfer_complete, transfer_aborted, verdict
 * (none|success|failure), image_size, packets, bad_packets, naks_sent,
 * corrupted_sent, timeouts, power_cut) and session-N.image (the received
 * data; partial where power_cut=1). */

typedef struct Siwx917Model Siwx917Model;

typedef struct {
    uint8_t reset_port; /* gpio_wires numbering: port 0 is GPIOA */
    uint8_t reset_pin;
    uint8_t strap_port;
    uint8_t strap_pin;
} Siwx917Pins;

/* Attaches to `line` as its peer and watches the two wires; it starts in its
 * firmware (as after power-on with the strap pulled high). */
Siwx917Model* siwx917_model_alloc(UartLine* line, Siwx917Pins pins, const Siwx917Options& options);
/* Ends a running session (its record is written), detaches; `model` may be
 * NULL. */
void siwx917_model_free(Siwx917Model* model);

/* The power fails: a running session is ended as siwx917_model_free ends it,
 * marked power_cut, and the model is freed; `model` may be NULL. */
void siwx917_model_cut_power(Siwx917Model* model);

/* Takes effect at the next boot. */
void siwx917_model_set_options(Siwx917Model* model, const Siwx917Options& options);

/* A copy of everything recorded so far, the running session included. */
Siwx917Record siwx917_model_get_record(Siwx917Model* model);
