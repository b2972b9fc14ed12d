// The compressed streams over in-memory input: round trips in several
// piece sizes, seeking, resetting, the end of the data (truncated, trailing,
// corrupt), the checks once a stream is finished and the heatshrink
// parameters checked at allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "log_capture.h"
#include "vorn_scenario.h"
#include <toolbox/compress.h>

using namespace archive_test;

namespace {

// Compressed input handed out in pieces of at most `piece` bytes.
struct Input {
    std::string data;
    // Offset of the next byte to hand out. It must not pass data.size(): read subtracts it from
    // the size, and the unsigned difference would wrap to a huge count. Nothing in Input rewinds
    // it, so a test sets it to 0 itself before resetting a decoder.
    size_t position = 0;
    // Upper limit for one call. The default leaves the requested size and the remaining data as
    // the only limits, while a small value such as 7 makes the decoder come back for input many
    // times within one read. A piece of 0 would look like the end of the data.
    size_t piece = SIZE_MAX;
    // Counts calls before the failure check, so refused ones are included. The seek tests compare
    // it to show that no input was touched.
    int calls = 0;
    bool fail = false;

    // Read callback for the decoder, with the Input as its context. It returns the number of bytes
    // copied, 0 once the data is used up, or a negative code. With 10 bytes left and a piece of 7,
    // requests for 512 bytes give 7, then 3, then 0.
    static ssize_t read(void* context, uint8_t* buffer, size_t size) {
        Input* input = static_cast<Input*>(context);
        input->calls++;
        if(input->fail) {
            // Differs from the -1 that the decoder's own read reports, so a test can look for the
            // callback's code in the log and for -1 in the result.
            return -5;
        }
        size_t count = std::min({size, input->piece, input->data.size() - input->position});
        std::memcpy(buffer, input->data.data() + input->position, count);
        input->position += count;
        return static_cast<ssize_t>(count);
    }
};

// The parameters are 16 bits wide so that a value such as 260 reaches the allocation check
// unshortened. The configuration is a local and is gone after the return, whereas the input is
// passed by address as the callback's context and has to outlive the decoder.
CompressStreamDecoder* heatshrink_decoder(Input& input, uint16_t window, uint16_t lookahead, uint16_t buffer = 16384) {
    CompressConfigHeatshrink config = {window, lookahead, buffer};
    return compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, Input::read, &input);
}

CompressStreamDecoder* gzip_decoder(Input& input) {
    return compress_stream_decoder_alloc(CompressTypeGzip, nullptr, Input::read, &input);
}

// Reads everything in pieces of `piece` bytes until a short or failed read.
std::string read_all(CompressStreamDecoder* decoder, size_t piece, ssize_t* last = nullptr) {
    // Holds only what successful reads delivered. When a read fails, the bytes it may have put
    // into the buffer are dropped, so after a failure the length is a multiple of the piece size.
    std::string out;
    std::vector<uint8_t> buffer(piece);
    while(true) {
        // A short read ends the loop without another call. For 200000 bytes in pieces of 512, 390
        // full reads give 199680 bytes and the next one returns 320, which is then the value left
        // in `last`. In pieces of 1 no positive read is short, so the loop ends on 0 instead.
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), piece);
        if(last) {
            *last = count;
        }
        // Has to come before the conversion to size_t below, where -1 would turn into an enormous
        // length.
        if(count <= 0) {
            return out;
        }
        out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(count));
        if(static_cast<size_t>(count) < piece) {
            return out;
        }
    }
}

// Runs a test body inside a scenario with the log captured. A failing ASSERT in the body returns
// from the body alone, so the capture is still detached, and the test goes on after the
// in_scenario call.
void in_scenario(const std::function<void(LogCapture&)>& body) {
    LogCapture capture;
    vorn_scenario_run([&] {
        capture.attach();
        body(capture);
        capture.detach();
    });
}

// The reference content that decoded output is compared with. Its 200000 bytes are more than the
// largest heatshrink window used here, 2^15 = 32768 bytes, so a decoder has to wrap around its
// window several times.
const std::string kData = pattern(200000, 3);

// One round trip: the two heatshrink parameters, the most bytes the input gives per call, and the
// size of each decoded read. The last two vary independently, so input and output boundaries fall
// at different places.
struct HeatshrinkCase {
    uint8_t window;
    uint8_t lookahead;
    size_t input_piece;
    size_t read_piece;
};

class HeatshrinkRoundTrip : public testing::TestWithParam<HeatshrinkCase> {};

TEST_P(HeatshrinkRoundTrip, DecodesWhatTheEncoderMade) {
    const HeatshrinkCase& c = GetParam();
    const std::string compressed = heatshrink_compress(kData, c.window, c.lookahead);
    in_scenario([&](LogCapture&) {
        Input input{compressed};
        input.piece = c.input_piece;
        // The input buffer is 1024 bytes, much smaller than the default of the helper, so that
        // even an input with no piece limit has to be fetched in several calls.
        CompressStreamDecoder* decoder = heatshrink_decoder(input, c.window, c.lookahead, 1024);
        ASSERT_NE(decoder, nullptr);
        std::string out;
        std::vector<uint8_t> buffer(c.read_piece);
        // Reads exact amounts and never asks beyond the known size, because a heatshrink read that
        // crosses the end of the data fails instead of returning a short count. With reads of 3000
        // bytes, 66 of them give 198000 bytes and the remaining 2000 are read after the loop.
        while(out.size() + c.read_piece <= kData.size()) {
            ASSERT_EQ(
                compress_stream_decoder_read(decoder, buffer.data(), c.read_piece), static_cast<ssize_t>(c.read_piece)
            );
            out.append(reinterpret_cast<char*>(buffer.data()), c.read_piece);
        }
        size_t rest = kData.size() - out.size();
        // Reads of 1 byte divide the size evenly and leave nothing here, while reads of 512 leave
        // 320 bytes.
        if(rest > 0) {
            ASSERT_EQ(compress_stream_decoder_read(decoder, buffer.data(), rest), static_cast<ssize_t>(rest));
            out.append(reinterpret_cast<char*>(buffer.data()), rest);
        }
        EXPECT_EQ(out, kData);
        EXPECT_EQ(compress_stream_decoder_tell(decoder), kData.size());
        compress_stream_decoder_free(decoder);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Parameters,
    HeatshrinkRoundTrip,
    testing::Values(
        HeatshrinkCase{4, 3, SIZE_MAX, 512},
        HeatshrinkCase{8, 4, 7, 1},
        HeatshrinkCase{11, 4, SIZE_MAX, 16384},
        HeatshrinkCase{13, 6, 100, 3000},
        HeatshrinkCase{15, 14, SIZE_MAX, 512}
    ),
    [](const testing::TestParamInfo<HeatshrinkCase>& info) {
        // GoogleTest wants unique names made of letters, digits and underscores, such as
        // W8L4Read1. std::to_string takes the one-byte fields as integers, so 8 is written as a
        // digit and not as a character.
        return "W" + std::to_string(info.param.window) + "L" + std::to_string(info.param.lookahead) + "Read" +
               std::to_string(info.param.read_piece);
    }
);

struct BadParameters {
    const char* name;
    uint16_t window;
    uint16_t lookahead;
    uint16_t buffer;
};

class HeatshrinkParameters : public testing::TestWithParam<BadParameters> {};

// The rows lie just outside what the round trips accept. Those decode with windows of 4 and 15 and
// with lookaheads from 3 up to one less than the window, so 3, 16, a lookahead of 2 and a
// lookahead equal to the window have to be refused. A buffer of 0 is refused as well.
TEST_P(HeatshrinkParameters, OutOfRangeFailsTheAllocationWithALogLine) {
    const BadParameters& c = GetParam();
    in_scenario([&](LogCapture& log) {
        Input input{""};
        EXPECT_EQ(heatshrink_decoder(input, c.window, c.lookahead, c.buffer), nullptr);
        // The escape sequence that resets the terminal colour stands between the tag and the
        // message, so it is part of the text searched for.
        EXPECT_NE(log.text().find("[E][Compress] \x1b[0mInvalid heatshrink parameters"), std::string::npos)
            << log_visible(log.text());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Values,
    HeatshrinkParameters,
    testing::Values(
        BadParameters{"Window16", 16, 4, 16384},
        BadParameters{"Window3", 3, 2, 16384},
        BadParameters{"Window260", 260, 4, 16384},
        BadParameters{"LookaheadEqualsWindow", 8, 8, 16384},
        BadParameters{"Lookahead2", 8, 2, 16384},
        BadParameters{"NoBuffer", 8, 4, 0}
    ),
    [](const testing::TestParamInfo<BadParameters>& info) { return std::string(info.param.name); }
);

TEST(Heatshrink, TruncatedDataFailsTheReadThatCrossesTheEnd) {
    std::string compressed = heatshrink_compress(kData, 10, 5);
    // Half of the compressed bytes still decode to a correct beginning. The read that runs out of
    // input returns -1, not a short count, so the output compared below consists of complete
    // pieces of 4096 bytes.
    compressed.resize(compressed.size() / 2);
    in_scenario([&](LogCapture&) {
        Input input{compressed};
        CompressStreamDecoder* decoder = heatshrink_decoder(input, 10, 5);
        ssize_t last = 0;
        std::string out = read_all(decoder, 4096, &last);
        EXPECT_EQ(last, -1);
        EXPECT_GT(out.size(), 0u);
        EXPECT_EQ(out, kData.substr(0, out.size()));
        compress_stream_decoder_free(decoder);
    });
}

TEST(Heatshrink, SeekDecodesForwardAndResetStartsAgain) {
    const std::string compressed = heatshrink_compress(kData, 12, 4);
    in_scenario([&](LogCapture&) {
        Input input{compressed};
        CompressStreamDecoder* decoder = heatshrink_decoder(input, 12, 4);
        // The decoder already stands at 0, so the seek has nothing to decode and the callback is
        // not called.
        EXPECT_TRUE(compress_stream_decoder_seek(decoder, 0));
        EXPECT_EQ(input.calls, 0);
        // A forward seek has to decode the bytes it skips. The ten bytes read afterwards show that
        // the decoder stopped at exactly 100000 and not merely that tell reports it.
        EXPECT_TRUE(compress_stream_decoder_seek(decoder, 100000));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 100000u);
        uint8_t buffer[10];
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 10), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), kData.substr(100000, 10));
        // One byte past the end, 200001, cannot be reached. The attempt uses up the input, which
        // is why the source is rewound before the reset.
        EXPECT_FALSE(compress_stream_decoder_seek(decoder, kData.size() + 1));

        // The decoder was given a read callback and no way to rewind its source. Without this line
        // it would start again on whatever input is left and the first bytes would not match.
        input.position = 0;
        EXPECT_TRUE(compress_stream_decoder_reset(decoder));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 0u);
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 10), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), kData.substr(0, 10));
        compress_stream_decoder_free(decoder);
    });
}

TEST(Heatshrink, InputErrorFailsTheRead) {
    in_scenario([&](LogCapture&) {
        Input input{heatshrink_compress(kData, 8, 4)};
        input.fail = true;
        CompressStreamDecoder* decoder = heatshrink_decoder(input, 8, 4);
        uint8_t buffer[10];
        // The callback's -5 is not passed through: the caller sees -1.
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, 10), -1);
        compress_stream_decoder_free(decoder);
    });
}

// The tuple holds the most bytes per input call, then the size of each decoded read.
class GzipRoundTrip : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(GzipRoundTrip, InflatesWhatZlibMade) {
    const auto [input_piece, read_piece] = GetParam();
    const std::string compressed = gzip_compress(kData);
    in_scenario([&](LogCapture&) {
        Input input{compressed};
        input.piece = input_piece;
        CompressStreamDecoder* decoder = gzip_decoder(input);
        ASSERT_NE(decoder, nullptr);
        ssize_t last = 1;
        EXPECT_EQ(read_all(decoder, read_piece, &last), kData);
        // Depending on the read size, the last result is a short count or 0: 320 for reads of 512,
        // but 0 for reads of 1, since 200000 is a multiple of 1. Both mean a normal end.
        EXPECT_GE(last, 0);
        EXPECT_EQ(compress_stream_decoder_tell(decoder), kData.size());
        uint8_t byte;
        // Unlike heatshrink, gzip marks its own end, so reading on after it gives 0 and not an
        // error.
        EXPECT_EQ(compress_stream_decoder_read(decoder, &byte, 1), 0);
        compress_stream_decoder_free(decoder);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Pieces,
    GzipRoundTrip,
    testing::Values(
        std::make_tuple(SIZE_MAX, 512),
        std::make_tuple(13, 1),
        std::make_tuple(1000, 16384),
        std::make_tuple(SIZE_MAX, 7777)
    )
);

TEST(Gzip, StopsAtTheEndOfTheFirstMember) {
    const std::string compressed = gzip_compress("first member") + gzip_compress("second") + "trailing junk";
    in_scenario([&](LogCapture&) {
        Input input{compressed};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        uint8_t buffer[100];
        // The buffer has room for both members, yet the read returns the 12 bytes of the first
        // one. The repeated reads below show that the end is remembered and that the second member
        // is not started later.
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, sizeof(buffer)), 12);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "first member");
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, sizeof(buffer)), 0);
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, sizeof(buffer)), 0);
        compress_stream_decoder_free(decoder);
    });
}

TEST(Gzip, TruncatedDataEndsWithWhatCouldBeInflatedThenZero) {
    std::string compressed = gzip_compress(kData);
    // The cut falls inside the compressed data, so the stream's own end mark and its trailer are
    // both gone.
    compressed.resize(compressed.size() * 2 / 3);
    in_scenario([&](LogCapture& log) {
        Input input{compressed};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        std::string out;
        std::vector<uint8_t> buffer(50000);
        ssize_t count;
        while((count = compress_stream_decoder_read(decoder, buffer.data(), buffer.size())) ==
              static_cast<ssize_t>(buffer.size())) {
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size());
        }
        // The loop stops on the first read that is not full. A positive count here depends on the
        // inflated length not being an exact multiple of 50000; otherwise the stopping read would
        // return 0.
        ASSERT_GT(count, 0);
        out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(count));
        EXPECT_LT(out.size(), kData.size());
        EXPECT_EQ(out, kData.substr(0, out.size()));
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer.data(), buffer.size()), 0);
        // A truncation alone is not reported as an error by the reads. It is finish that tells a
        // cut stream from a complete one.
        EXPECT_EQ(log.text().find("[E]"), std::string::npos) << log_visible(log.text());
        compress_stream_decoder_free(decoder);
    });
}

TEST(Gzip, CorruptDataAndInputErrorsFailWithALogLine) {
    std::string corrupt = gzip_compress(kData);
    // A gzip header without optional fields takes 10 bytes, so the damage from byte 20 on lies in
    // the compressed data and the stream is still recognised as gzip.
    for(size_t i = 20; i < 60; i++) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
    }
    in_scenario([&](LogCapture& log) {
        Input input{corrupt};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        ssize_t last = 0;
        read_all(decoder, 4096, &last);
        EXPECT_EQ(last, -1);
        // -3 is zlib's Z_DATA_ERROR.
        EXPECT_NE(log.text().find("gz_read: inflate returned -3"), std::string::npos) << log_visible(log.text());
        compress_stream_decoder_free(decoder);

        // The second decoder logs into the same capture. The two messages differ, so lines left by
        // the first one cannot satisfy the check below.
        Input failing{gzip_compress(kData)};
        failing.fail = true;
        decoder = gzip_decoder(failing);
        uint8_t byte;
        EXPECT_EQ(compress_stream_decoder_read(decoder, &byte, 1), -1);
        EXPECT_NE(log.text().find("gz_read: read_cb failed with -5"), std::string::npos);
        compress_stream_decoder_free(decoder);
    });
}

// How a gzip stream ends, checked once everything was read: the trailer's
// CRC-32 and length, a truncation, and what follows the member.
struct GzipEndCase {
    const char* name;
    std::string compressed;
    bool read_fails; // a read fails on its own
    // What finish should return. It is consulted only if no read failed, and when true the output
    // must also equal the whole of kData.
    bool finished;
    const char* log; // a line the run must log
};

// Prints the name only, since GoogleTest would otherwise describe a parameter by dumping the
// object's bytes.
void PrintTo(const GzipEndCase& c, std::ostream* os) {
    *os << c.name;
}

// The member with the byte `from_end` bytes before its end flipped.
std::string flipped(size_t from_end) {
    std::string compressed = gzip_compress(kData);
    // Counted from 1, the last byte, so 0 would index past the end. A gzip trailer is a 4-byte
    // CRC-32 followed by a 4-byte length, both little-endian: 8 hits the low byte of the CRC, 4
    // the low byte of the length, and 1000 the compressed data.
    compressed[compressed.size() - from_end] = static_cast<char>(compressed[compressed.size() - from_end] ^ 0x01);
    return compressed;
}

class GzipEnd : public testing::TestWithParam<GzipEndCase> {};

TEST_P(GzipEnd, IsCheckedWhenTheStreamIsFinished) {
    const GzipEndCase& c = GetParam();
    in_scenario([&](LogCapture& log) {
        // Starts at position 0 and gives at most 1000 bytes per call.
        Input input{c.compressed, 0, 1000};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        ssize_t last = 0;
        // The last read asks for more than is left: after 66 reads of 3000 bytes, 2000 remain. It
        // therefore runs on into the trailer, which is why a wrong CRC or length already fails a
        // read and not just finish.
        std::string out = read_all(decoder, 3000, &last);
        EXPECT_EQ(last == -1, c.read_fails);
        if(!c.read_fails) {
            EXPECT_EQ(compress_stream_decoder_finish(decoder), c.finished);
        }
        if(c.finished) {
            EXPECT_EQ(out, kData);
        }
        EXPECT_NE(log.text().find(c.log), std::string::npos) << log_visible(log.text());
        compress_stream_decoder_free(decoder);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Streams,
    GzipEnd,
    testing::Values(
        GzipEndCase{"Whole", gzip_compress(kData), false, true, ""},
        GzipEndCase{"PayloadByteFlipped", flipped(1000), true, false, "gz_read: inflate returned -3"},
        GzipEndCase{"CrcFlipped", flipped(8), true, false, "incorrect data check"},
        GzipEndCase{"LengthFlipped", flipped(4), true, false, "incorrect length check"},
        GzipEndCase{
            "TrailerCut",
            gzip_compress(kData).substr(0, gzip_compress(kData).size() - 4),
            false,
            false,
            "gz_finish: the data ends before the gzip trailer"},
        GzipEndCase{
            "SecondMember",
            gzip_compress(kData) + gzip_compress("more"),
            false,
            false,
            "gz_finish: a second gzip member follows"},
        GzipEndCase{
            "TrailingZeros",
            gzip_compress(kData) + std::string(512, '\0'),
            false,
            true,
            "bytes after the gzip member ignored"},
        GzipEndCase{
            "OneTrailingByte", gzip_compress(kData) + "\x1f", false, true, "bytes after the gzip member ignored"}
    ),
    [](const testing::TestParamInfo<GzipEndCase>& info) { return std::string(info.param.name); }
);

TEST(Gzip, FinishReadsTheRestOfAPartlyReadStream) {
    in_scenario([&](LogCapture& log) {
        Input input{flipped(8)};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        uint8_t buffer[100];
        // The damage is in the trailer, so the first 100 bytes inflate without an error. Finish
        // then has to inflate the other 199900 to reach the check value.
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, sizeof(buffer)), 100);
        EXPECT_FALSE(compress_stream_decoder_finish(decoder));
        EXPECT_NE(log.text().find("incorrect data check"), std::string::npos) << log_visible(log.text());
        compress_stream_decoder_free(decoder);
    });
}

TEST(Heatshrink, FinishHasNoCheckValueToRead) {
    in_scenario([&](LogCapture&) {
        Input input{heatshrink_compress(kData, 10, 5)};
        CompressStreamDecoder* decoder = heatshrink_decoder(input, 10, 5);
        uint8_t buffer[100];
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, sizeof(buffer)), 100);
        // True although most of the data is unread: the heatshrink stream carries no check value
        // that finish could compare.
        EXPECT_TRUE(compress_stream_decoder_finish(decoder));
        compress_stream_decoder_free(decoder);
    });
}

TEST(Gzip, SeekToTheCurrentPositionReadsNothingAndResetStartsAgain) {
    const std::string compressed = gzip_compress(kData);
    in_scenario([&](LogCapture& log) {
        Input input{compressed};
        CompressStreamDecoder* decoder = gzip_decoder(input);
        EXPECT_TRUE(compress_stream_decoder_seek(decoder, 0));
        EXPECT_EQ(input.calls, 0);
        EXPECT_TRUE(compress_stream_decoder_seek(decoder, 150000));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 150000u);
        // Remembers the count after the first seek, so that a second seek to the same offset can
        // be shown to fetch nothing.
        int calls = input.calls;
        EXPECT_TRUE(compress_stream_decoder_seek(decoder, 150000));
        EXPECT_EQ(input.calls, calls);
        uint8_t buffer[10];
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 10), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), kData.substr(150000, 10));
        EXPECT_FALSE(compress_stream_decoder_seek(decoder, kData.size() + 1));
        EXPECT_NE(log.text().find("gz_read error"), std::string::npos);

        input.position = 0;
        EXPECT_TRUE(compress_stream_decoder_reset(decoder));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 0u);
        ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 10), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), kData.substr(0, 10));
        compress_stream_decoder_free(decoder);
    });
}

// Both formats decode forwards only. After a seek to 10, a target of 9 stops the program instead
// of returning false as a seek past the end does. GoogleTest runs suites named with a DeathTest
// ending before the others.
TEST(CompressDeathTest, SeekingBackwardsIsAFailedCheck) {
    for(CompressType type : {CompressTypeGzip, CompressTypeHeatshrink}) {
        EXPECT_DEATH(
            vorn_scenario_run([type] {
                // EXPECT_DEATH matches its pattern against the standard error output of the child
                // process, so the log has to be sent there.
                log_to_stderr_visible();
                Input input{type == CompressTypeGzip ? gzip_compress(kData) : heatshrink_compress(kData, 8, 4)};
                CompressStreamDecoder* decoder =
                    type == CompressTypeGzip ? gzip_decoder(input) : heatshrink_decoder(input, 8, 4);
                compress_stream_decoder_seek(decoder, 10);
                compress_stream_decoder_seek(decoder, 9);
            }),
            "CRASH"
        );
    }
}

TEST(CompressDeathTest, UnknownTypeIsUnimplemented) {
    EXPECT_DEATH(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            Input input{""};
            // The allocation itself has to stop the program; no data is needed for that.
            compress_stream_decoder_alloc(CompressTypeMax, nullptr, Input::read, &input);
        }),
        "Unimplemented"
    );
}

} // namespace
