/*
 * Makes DfuSe update files and runs them through the update code's checks and target walk,
 * recording what happens. Files come from a builder whose fields can each be set wrong, or from
 * the command-line tools dfuse-pack and dfu-suffix. A run puts the file on a fresh disk, then
 * validates the CRC, the headers and the targets in that order, while hooks collect pages,
 * progress and log text in a trace. The hooks reach the trace through one global pointer, so runs
 * must not overlap.
 */
#include "dfu_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "log_capture.h"
#include "storage_test_support.h"
#include <toolbox/update_lib/dfu_file.h>
#include <vorn/core/log.h>
#include <vorn_hal_flash.h>

namespace dfu_test {

namespace {

// Low byte first, as the file format wants: 0x0483 becomes 83 04.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// The usual reflected CRC-32, bit by bit, including the final complement. The callers undo that
// complement, because the DFU suffix stores the plain register.
uint32_t crc32_standard(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for(uint8_t byte : data) {
        crc ^= byte;
        for(int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

} // namespace

std::vector<uint8_t> build(const std::vector<Target>& targets, const Fields& fields) {
    std::vector<uint8_t> body;
    for(const Target& target : targets) {
        std::vector<uint8_t> elements;
        for(const Element& element : target.elements) {
            put32(elements, element.address);
            // An override changes only the stated size; the real data still follows, so the two
            // can disagree.
            put32(elements, element.size_field.value_or(static_cast<uint32_t>(element.data.size())));
            elements.insert(elements.end(), element.data.begin(), element.data.end());
        }
        const char name[] = "Target";
        // Six bytes, which leaves out the literal's closing NUL.
        body.insert(body.end(), name, name + 6);
        body.push_back(target.alternate);
        body.push_back(1); // named
        // With the 1 before them, these zeros form a four-byte little-endian field.
        body.insert(body.end(), 3, 0);
        std::string target_name = "Internal Flash";
        target_name.resize(255, '\0');
        body.insert(body.end(), target_name.begin(), target_name.end());
        put32(body, static_cast<uint32_t>(elements.size()));
        put32(body, static_cast<uint32_t>(target.elements.size()));
        body.insert(body.end(), elements.begin(), elements.end());
    }

    std::vector<uint8_t> file(fields.signature.begin(), fields.signature.end());
    // Cuts or pads the signature to five bytes, so a wrong one does not shift the fields after it.
    file.resize(5, 0);
    file.push_back(fields.version);
    // 11 is the length of the prefix: 5 signature bytes, 1 version, 4 size and 1 target count. The
    // suffix is not counted.
    put32(file, static_cast<uint32_t>(static_cast<int64_t>(11 + body.size()) + fields.image_size_delta));
    file.push_back(fields.targets.value_or(static_cast<uint8_t>(targets.size())));
    file.insert(file.end(), body.begin(), body.end());

    put16(file, fields.device);
    put16(file, fields.product);
    put16(file, fields.vendor);
    put16(file, fields.bcd_dfu);
    for(size_t i = 0; i < 3; i++) {
        file.push_back(i < fields.ufd.size() ? static_cast<uint8_t>(fields.ufd[i]) : 0);
    }
    // The CRC is taken after this byte and covers everything before the CRC itself, so files with
    // other wrong fields still pass it unless `crc_xor` is set.
    file.push_back(fields.length);
    // The DFU CRC: the register without its final complement.
    put32(file, ~crc32_standard(file) ^ fields.crc_xor);
    return file;
}

// Makes an edited file consistent again, so that a test reaches the checks behind size and CRC.
// The file must hold at least the 16-byte suffix. For 300 bytes the size is 284, stored at offset
// 6 as 1C 01 00 00.
std::vector<uint8_t> resealed(std::vector<uint8_t> file) {
    const uint32_t image_size = static_cast<uint32_t>(file.size() - 16);
    for(int i = 0; i < 4; i++) {
        file[6 + i] = static_cast<uint8_t>(image_size >> (8 * i));
    }
    file.resize(file.size() - 4);
    put32(file, ~crc32_standard(file));
    return file;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for(size_t i = 0; i < size; i++) {
        // The first term alone repeats every 256 bytes; the page term shifts each page by 13, so
        // swapped neighbouring pages are noticed.
        data[i] = static_cast<uint8_t>(i * 7 + (i / kPage) * 13 + seed * 31);
    }
    return data;
}

std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_host_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool have_tools() {
    return std::system("command -v dfuse-pack >/dev/null 2>&1 && command -v dfu-suffix >/dev/null 2>&1") == 0;
}

// On failure the result is empty and `error` names the step that failed.
std::vector<uint8_t>
pack_with_tools(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& images, std::string* error) {
    // mkdtemp replaces the X's in place, so this must be a writable array, and `dir` points into
    // it.
    char dir_template[] = "/tmp/dfu_tools_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if(!dir) {
        *error = "mkdtemp failed";
        return {};
    }
    const std::string base(dir);
    const std::string out = base + "/out.dfu";
    std::string pack = "dfuse-pack";
    for(size_t i = 0; i < images.size(); i++) {
        const std::string bin = base + "/image" + std::to_string(i) + ".bin";
        write_host_file(bin, images[i].second);
        pack += " -b " + images[i].first + ":" + bin;
    }
    pack += " " + out + " >/dev/null";
    std::vector<uint8_t> result;
    auto run_step = [&](const std::string& command) {
        if(std::system(command.c_str()) != 0) {
            *error = "failed: " + command;
            return false;
        }
        return true;
    };
    // The steps are chained, so the first failure stops the rest and its message is kept.
    if(run_step(pack) && run_step("dfu-suffix -D " + out + " >/dev/null")) {
        // DFUImageSize stays as dfuse-pack wrote it, counting the suffix.
        if(run_step("dfu-suffix -v 0x0483 -p 0xDF11 -d 0xFFFF -S 0x011A -a " + out + " >/dev/null")) {
            result = read_host_file(out);
        }
    }
    // Runs after failed steps too, once the result is in memory.
    std::system(("rm -rf " + base).c_str());
    return result;
}

const char* outcome_name(Outcome outcome) {
    switch(outcome) {
    case Outcome::Ok:
        return "ok";
    case Outcome::CrcFails:
        return "CRC fails";
    case Outcome::HeadersFail:
        return "headers fail";
    case Outcome::WalkFails:
        return "walk fails";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

std::string calls_text(const std::vector<HookCall>& calls) {
    std::ostringstream text;
    for(const HookCall& call : calls) {
        text << "(" << call.page << "," << call.length << ") ";
    }
    return text.str();
}

namespace {

// The hooks have no context of their own: one run at a time.
Trace* g_trace;

bool record_page(uint16_t page, const uint8_t* block, uint16_t length) {
    g_trace->calls.push_back(HookCall{page, length});
    // The bytes are copied, so the trace does not depend on the walker's buffer.
    g_trace->blocks.emplace_back(block, block + length);
    return true;
}

void record_element_progress(uint8_t progress, void*) {
    g_trace->element_progress.push_back(progress);
}

void record_crc_progress(uint8_t progress, void*) {
    g_trace->crc_progress.push_back(progress);
}

bool address_in_flash(size_t address) {
    return address >= vorn_hal_flash_get_base() &&
           address < reinterpret_cast<size_t>(vorn_hal_flash_get_free_end_address());
}

} // namespace

Trace run(const std::vector<uint8_t>& file, const RunOptions& options) {
    Trace trace;
    g_trace = &trace;
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(
        disk,
        [&](Storage* storage) {
            storage_test::write_file(storage, "/ext/update.dfu", std::string(file.begin(), file.end()));
            LogCapture log;
            // Attached after the file has been written, so messages from that step stay out of the
            // trace.
            log.attach();

            File* dfuf = storage_file_alloc(storage);
            EXPECT_TRUE(storage_file_open(dfuf, "/ext/update.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
            const DfuValidationParams identity = {kVendor, kProduct, kDevice};
            bool walk = true;
            if(!dfu_file_validate_crc(dfuf, record_crc_progress, nullptr)) {
                trace.outcome = Outcome::CrcFails;
                // Normally a failed check ends the run. With `walk_always` the later stages still
                // run, but the outcome keeps the first failure.
                walk = options.walk_always;
            }
            if(walk) {
                trace.targets = dfu_file_validate_headers(dfuf, &identity);
                if(trace.targets == 0 && trace.outcome == Outcome::Ok) {
                    trace.outcome = Outcome::HeadersFail;
                    walk = options.walk_always;
                }
            }
            if(walk) {
                // When the headers were refused, the count comes from byte 10 of the raw file,
                // right after signature, version and size; a file too short to have it gives 0.
                const uint8_t n_targets = trace.targets ? trace.targets : (file.size() > 10 ? file[10] : 0);
                const DfuUpdateTask task = {record_page, record_element_progress, address_in_flash, nullptr};
                // Set only now, so the CRC and header checks read the file undisturbed and the cut
                // hits the walk alone.
                storage_test::g_read_cut = {options.short_read_at, true};
                if(!dfu_file_process_targets(&task, dfuf, n_targets) && trace.outcome == Outcome::Ok) {
                    trace.outcome = Outcome::WalkFails;
                }
            }
            storage_file_free(dfuf);
            // The cut is global and must not carry over into the next run.
            storage_test::g_read_cut = {};
            log.detach();
            trace.log = log.text();
        },
        storage_test::read_cut_backend()
    );
    // The trace is local to this function, so the hooks must not keep pointing at it.
    g_trace = nullptr;
    return trace;
}

Trace run_host_file(const std::string& path, const RunOptions& options) {
    return run(read_host_file(path), options);
}

} // namespace dfu_test
