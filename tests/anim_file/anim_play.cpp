/*
 * Plays an animation held in memory and records what the reader does with it. The bytes go to a
 * file on a freshly formatted disk, the reader opens it, and the actions run in order, each giving
 * either a request result or a step. The one output buffer is handed over once and copied at each
 * frame step, so a step holds all that was drawn up to then.
 */
#include "anim_play.h"

#include "log_capture.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace anim_test {

namespace {

constexpr char kPath[] = "/ext/test.anim";

} // namespace

Played play(const std::vector<uint8_t>& file, size_t frames, const std::vector<Action>& script, Output output) {
    Played result;
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [&](Storage* storage) {
        write_file(storage, kPath, std::string(file.begin(), file.end()));
        LogCapture log;
        // Attached before opening, so that refusals are captured too.
        log.attach();
        AnimFile* anim = anim_file_alloc(storage, kPath, output.option);
        result.opened = anim != nullptr;
        if(anim) {
            result.info = anim_file_info(anim);
            const size_t w = output.width ? output.width : result.info.width;
            const size_t h = output.height ? output.height : result.info.height;
            std::vector<uint32_t> out(w * h, kUntouched);
            if(output.offset)
                anim_file_set_offset(anim, output.offset->first, output.offset->second);
            anim_file_set_out_buf(anim, w, h, out.data());
            std::vector<Action> actions = script;
            // The added elements are default Actions, which name no section and so are frame
            // steps.
            actions.resize(script.size() + frames);
            for(const Action& action : actions) {
                if(action.section) {
                    result.requests.push_back(
                        anim_file_set_section(anim, static_cast<AnimFilePlayFlag>(action.flags), action.section)
                    );
                    continue;
                }
                AnimFileFrameInfo info = anim_file_frame(anim);
                result.steps.push_back({static_cast<unsigned>(info.flags), info.index, out});
            }
            anim_file_free(anim);
        }
        log.detach();
        result.log = log_tag_lines(log.text(), "AnimFile");
    });
    return result;
}

} // namespace anim_test
