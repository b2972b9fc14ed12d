/*
 * Plays the bootloader's side of the serial dialogue as a state machine with two inputs,
 * siwx917_bootloader_feed for received bytes and siwx917_bootloader_timer for the one timer.
 * Handlers print through the io callbacks and set the next state, and falls_silent can stop the
 * dialogue at a chosen step. During a transfer, bytes and timeouts go to a Kermit receiver that
 * lives just for that transfer, and transfer_status turns its result into an install or the main
 * menu. siwx917_bootloader_start must run before anything is fed, as it sets the line speed and
 * arms the first timer.
 */
#include <sim/siwx917/siwx917_bootloader.h>

#include <string.h>

#include <sim/siwx917/siwx917_kermit_rx.h>

namespace {

constexpr uint32_t kStartBaud = 115200;

const char kBanner[] = "\r\nSiWx917 serial bootloader\r\nEnter 'U' to open the menu\r\n";
const char kMainMenu[] = "\r\nB  Burn Wireless Firmware (NWP)\r\n"
                         "4  Burn MCU Firmware (M4)\r\n"
                         "b  Change UART Baud Rate\r\n"
                         "\r\nEnter Next Command\r\n";
const char kBaudMenu[] = "\r\nSelect the UART Baud Rate\r\n"
                         "0 9600\r\n1 38400\r\n2 230400\r\n3 460800\r\n4 921600\r\n5 115200\r\n";
const char kBaudConfirm[] = "U\r\nBaud Rate was updated successfully!\r\n";
const char kNwpSlotPrompt[] = "\r\nEnter Wireless Image No(0-f)\r\n";
const char kM4SlotPrompt[] = "\r\nEnter M4 Image No(1-f)\r\n";
const char kNwpSendPrompt[] = "\r\nSend NWP firmware(*.rps) ";
const char kM4SendPrompt[] = "\r\nSend MCU firmware(*.rps) ";
const char kInstalling[] = "\r\nInstalling the image\r\n";
const char kProgress[] = ".";
const char kSuccess[] = "\r\nUpgradation Successful\r\n";
const char kFailure[] = "\r\nUpgradation Failed\r\n";

/* The speed menu's keys '0' to '5'. */
const uint32_t kBauds[] = {9600, 38400, 230400, 460800, 921600, 115200};

enum class State { Booting, AwaitU, Menu, BaudMenu, AwaitLeader, SlotPrompt, Transfer, Installing, Silent };

// Hex digits count in lower case only, so 'A' is no slot; '0' is a slot for 'B' but not for '4'.
bool is_slot(char image_type, uint8_t key) {
    bool hex = (key >= '0' && key <= '9') || (key >= 'a' && key <= 'f');
    return hex && !(image_type == '4' && key == '0');
}

} // namespace

struct Siwx917Bootloader {
    const Siwx917Options* options;
    bool silent;
    uint32_t* installs;
    const Siwx917BootloaderIo* io;
    void* context;
    Siwx917Session* session;
    State state = State::Booting;
    Siwx917KermitRx* kermit = nullptr;
    uint32_t install_left_ms = 0;
    // The time last armed. The timer call brings no elapsed time, so the install countdown
    // subtracts this instead.
    uint32_t armed_ms = 0;
    bool after_transfer = false; /* no byte yet since the transfer ended */
};

namespace {

void say(Siwx917Bootloader* b, const char* text) {
    b->io->send(b->context, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void arm(Siwx917Bootloader* b, uint32_t ms) {
    b->armed_ms = ms;
    b->io->set_timer(b->context, ms);
}

/* Entering `step`: true if the session falls silent there. */
bool falls_silent(Siwx917Bootloader* b, Siwx917Step step) {
    if(b->silent && b->options->silent_step == step) {
        b->state = State::Silent;
        b->io->cancel_timer(b->context);
        return true;
    }
    return false;
}

void main_menu(Siwx917Bootloader* b) {
    if(falls_silent(b, Siwx917StepMainMenu)) {
        return;
    }
    say(b, kMainMenu);
    b->state = State::Menu;
}

void kermit_send(void* context, const uint8_t* data, size_t size) {
    Siwx917Bootloader* b = static_cast<Siwx917Bootloader*>(context);
    b->io->send(b->context, data, size);
}

void start_transfer(Siwx917Bootloader* b) {
    if(falls_silent(b, Siwx917StepTransfer)) {
        return;
    }
    // A local is enough, since the receiver copies its configuration. The bootloader passes itself
    // as context so that kermit_send can forward answers to the owner's callback.
    Siwx917KermitRxConfig config = {b->options->max_ext_length, b->options->nak_every, b->options->corrupt_every};
    b->kermit = siwx917_kermit_rx_alloc(&config, kermit_send, b, b->session);
    b->state = State::Transfer;
    arm(b, siwx917_kermit_rx_timeout_ms(b->kermit));
}

void install_step(Siwx917Bootloader* b) {
    uint32_t progress = b->options->progress_ms;
    // Arms the shorter of the progress interval and the time left. With install_ms 1000 and
    // progress_ms 300 the timer runs 300, 300, 300 and 100 ms, giving three dots and then the
    // verdict. An interval equal to the time left gives no dot, just the verdict.
    arm(b, progress && progress < b->install_left_ms ? progress : b->install_left_ms);
}

void transfer_status(Siwx917Bootloader* b, Siwx917KermitRxStatus status) {
    if(status == Siwx917KermitRxReceiving) {
        // Armed anew after each byte and each timeout, so the timer measures silence on the line,
        // not the length of the transfer.
        arm(b, siwx917_kermit_rx_timeout_ms(b->kermit));
        return;
    }
    siwx917_kermit_rx_free(b->kermit);
    // Cleared so that siwx917_bootloader_free does not free the receiver a second time.
    b->kermit = nullptr;
    b->after_transfer = true;
    b->io->cancel_timer(b->context);
    b->io->milestone(b->context);
    if(status == Siwx917KermitRxAborted) {
        main_menu(b);
        return;
    }
    say(b, kInstalling);
    if(falls_silent(b, Siwx917StepVerdict)) {
        return;
    }
    b->state = State::Installing;
    b->install_left_ms = b->options->install_ms;
    install_step(b);
}

void verdict(Siwx917Bootloader* b) {
    // The counter is read before it is raised: with failing_installs 2, installs 0 and 1 fail and
    // the third follows install_succeeds. It belongs to the caller, so the count carries on over
    // resets.
    bool success = b->options->install_succeeds && *b->installs >= b->options->failing_installs;
    (*b->installs)++;
    // Stored before the milestone call, which may save the record.
    b->session->verdict = success ? Siwx917VerdictSuccess : Siwx917VerdictFailure;
    say(b, success ? kSuccess : kFailure);
    b->io->milestone(b->context);
    main_menu(b);
}

void menu_key(Siwx917Bootloader* b, uint8_t key) {
    if(key == 'b') {
        if(!falls_silent(b, Siwx917StepBaudMenu)) {
            say(b, kBaudMenu);
            b->state = State::BaudMenu;
        }
    } else if(key == 'B' || key == '4') {
        b->session->image_type = static_cast<char>(key);
        // A slot chosen for an earlier image must not stand in the record beside the new type.
        b->session->slot = 0;
        if(!falls_silent(b, Siwx917StepSlotPrompt)) {
            say(b, key == 'B' ? kNwpSlotPrompt : kM4SlotPrompt);
            b->state = State::SlotPrompt;
        }
    }
}

} // namespace

Siwx917Bootloader* siwx917_bootloader_alloc(
    const Siwx917Options* options,
    bool silent,
    uint32_t* installs,
    const Siwx917BootloaderIo* io,
    void* context,
    Siwx917Session* session
) {
    Siwx917Bootloader* b = new Siwx917Bootloader;
    // options and io are kept as pointers, not copied, so they too must outlive this object.
    b->options = options;
    b->silent = silent;
    b->installs = installs;
    b->io = io;
    b->context = context;
    b->session = session;
    return b;
}

void siwx917_bootloader_free(Siwx917Bootloader* b) {
    if(b) {
        siwx917_kermit_rx_free(b->kermit);
        delete b;
    }
}

void siwx917_bootloader_start(Siwx917Bootloader* b) {
    b->state = State::Booting;
    b->session->bauds.push_back(kStartBaud);
    b->io->set_baud(b->context, kStartBaud);
    arm(b, b->options->boot_ms);
}

void siwx917_bootloader_feed(Siwx917Bootloader* b, uint8_t byte) {
    if(b->state == State::Transfer) {
        transfer_status(b, siwx917_kermit_rx_feed(b->kermit, byte));
        return;
    }
    /* The terminator of the transfer's last packet still belongs to it. */
    bool terminator = b->after_transfer && (byte == '\r' || byte == '\n');
    // The exemption covers one byte: if CR LF follows the last packet, the CR stays out of the
    // input record and the LF goes in.
    b->after_transfer = false;
    if(!terminator) {
        b->session->input.push_back(static_cast<char>(byte));
    }
    switch(b->state) {
    case State::AwaitU:
        if(byte == 'U') {
            main_menu(b);
        }
        break;
    case State::Menu:
        menu_key(b, byte);
        break;
    case State::BaudMenu:
        if(byte >= '0' && byte <= '5') {
            uint32_t baud = kBauds[byte - '0'];
            b->session->bauds.push_back(baud);
            b->io->set_baud(b->context, baud);
            b->state = State::AwaitLeader;
            // Has to follow the state change, or AwaitLeader would overwrite Silent. The line has
            // switched speed even in a session that falls silent here.
            falls_silent(b, Siwx917StepBaudConfirm);
        }
        break;
    case State::AwaitLeader:
        if(byte == 'U') {
            say(b, kBaudConfirm);
            main_menu(b);
        }
        break;
    case State::SlotPrompt:
        if(is_slot(b->session->image_type, byte)) {
            b->session->slot = static_cast<char>(byte);
            if(!falls_silent(b, Siwx917StepSendPrompt)) {
                say(b, b->session->image_type == 'B' ? kNwpSendPrompt : kM4SendPrompt);
                start_transfer(b);
            }
        }
        break;
    case State::Booting:
    case State::Transfer:
    case State::Installing:
    case State::Silent:
        break;
    }
}

void siwx917_bootloader_timer(Siwx917Bootloader* b) {
    switch(b->state) {
    case State::Booting:
        if(!falls_silent(b, Siwx917StepBanner)) {
            say(b, kBanner);
            b->state = State::AwaitU;
        }
        break;
    case State::Transfer:
        transfer_status(b, siwx917_kermit_rx_timeout(b->kermit));
        break;
    case State::Installing:
        b->install_left_ms -= b->armed_ms;
        if(b->install_left_ms == 0) {
            verdict(b);
        } else {
            say(b, kProgress);
            install_step(b);
        }
        break;
    // The other states wait for bytes alone, so a timer call there changes nothing.
    default:
        break;
    }
}
