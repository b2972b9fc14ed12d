/*
 * Checks the wire format helpers against hand-made values: headers, power data objects, request
 * objects, the length check and byte order. The functions need no harness, as each result depends
 * only on the arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include <power/power_usb_pd_msg.h>

namespace {

// 0x4B61 splits from the top into extended 0, count 100, id 101, power role 1, revision 01, data
// role 1 and type 00001. Encoding must give the same value back.
TEST(UsbPdMsg, HeaderFieldsSitWhereTheWireHasThem) {
    // Source_Capabilities from a PD 2.0 source (DFP), id 5, 4 objects.
    PdHeaderSop0 header = pd_header_sop0_decode(0x4B61);
    EXPECT_EQ(header.msg_type, 1);
    EXPECT_EQ(header.data_role, 1);
    EXPECT_EQ(header.revision, 1);
    EXPECT_EQ(header.power_role, 1);
    EXPECT_EQ(header.msg_id, 5);
    EXPECT_EQ(header.nb_objects, 4);
    EXPECT_FALSE(header.extended);
    EXPECT_EQ(pd_header_sop0_encode(&header), 0x4B61);

    PdHeaderSop0 extended = pd_header_sop0_decode(0x8000);
    EXPECT_TRUE(extended.extended);
    EXPECT_EQ(extended.nb_objects, 0);
}

// 0xFF keeps its low five bits, 0x1F; id 9 becomes 1 and count 8 becomes 0, as both have three
// bits. The roles stay 0, which shows that no excess bit spills into a neighbouring field.
TEST(UsbPdMsg, EncodingTruncatesEachFieldToItsWidth) {
    PdHeaderSop0 header = {0xFF, 0, 2, 0, 9, 8, false};
    uint16_t raw = pd_header_sop0_encode(&header);
    PdHeaderSop0 back = pd_header_sop0_decode(raw);
    EXPECT_EQ(back.msg_type, 0x1F);
    EXPECT_EQ(back.msg_id, 1);
    EXPECT_EQ(back.nb_objects, 0);
    EXPECT_EQ(back.data_role, 0);
    EXPECT_EQ(back.power_role, 0);
}

struct PdoCase {
    const char* name;
    uint32_t raw;
    PdPowerDataObjectType type;
    uint32_t voltage_min;
    uint32_t voltage_max;
    uint32_t current_max;
};

class UsbPdPdo : public testing::TestWithParam<PdoCase> {};

TEST_P(UsbPdPdo, Decodes) {
    const PdoCase& c = GetParam();
    PdPowerDataObject object = pd_power_data_object_decode(c.raw);
    EXPECT_EQ(object.type, c.type);
    // Voltages and current mean nothing for a kind that is not decoded, so they are not checked.
    if(c.type != PdPowerDataObjectTypeOther) {
        EXPECT_EQ(object.voltage_min, c.voltage_min);
        EXPECT_EQ(object.voltage_max, c.voltage_max);
        EXPECT_EQ(object.current_max, c.current_max);
    }
}

// Fixed supplies count 50 mV and 10 mA: 0x000641F4 holds 400 and 500. The programmable one counts
// 100 mV and 50 mA: 0xC0DC213C holds 110 as maximum, 33 as minimum and 60 as current.
INSTANTIATE_TEST_SUITE_P(
    Objects,
    UsbPdPdo,
    testing::Values(
        // 5 V 3 A with the usual flag bits above the voltage.
        PdoCase{"Fixed5V3A", 0x0A01912Cu, PdPowerDataObjectTypeFixed, 5000, 5000, 3000},
        PdoCase{"Fixed20V5A", 0x000641F4u, PdPowerDataObjectTypeFixed, 20000, 20000, 5000},
        // 3.3-11 V, 3 A (60 x 50 mA).
        PdoCase{"Pps", 0xC0DC213Cu, PdPowerDataObjectTypePps, 3300, 11000, 3000},
        PdoCase{"Battery", 0x40000000u, PdPowerDataObjectTypeOther, 0, 0, 0},
        PdoCase{"Variable", 0x80000000u, PdPowerDataObjectTypeOther, 0, 0, 0},
        // Augmented but not the programmable kind (bits 29..28 = 01).
        PdoCase{"OtherAugmented", 0xD0DC213Cu, PdPowerDataObjectTypeOther, 0, 0, 0}
    ),
    [](const testing::TestParamInfo<PdoCase>& info) { return std::string(info.param.name); }
);

// The same 3 A is 300 in a fixed request (10 mA units) but 60 in a programmable one (50 mA units),
// where 9 V is 450 steps of 20 mV.
TEST(UsbPdMsg, RequestObjects) {
    PdRequestFixed fixed = {1, 3000, 3000};
    EXPECT_EQ(pd_request_fixed_encode(&fixed), 0x1304B12Cu);
    PdRequestPPS pps = {4, 9000, 3000};
    EXPECT_EQ(pd_request_pps_encode(&pps), 0x4303843Cu);
}

struct CompleteCase {
    const char* name;
    uint16_t header;
    size_t size;
    bool complete;
};

class UsbPdComplete : public testing::TestWithParam<CompleteCase> {};

// The size needed is two header bytes plus four for each announced object; surplus bytes do no
// harm. The check has to pass before objects are read from a buffer.
TEST_P(UsbPdComplete, HeaderAndAnnouncedObjectsMustHaveArrived) {
    const CompleteCase& c = GetParam();
    uint8_t data[32] = {};
    pd_write_u16(data, c.header);
    EXPECT_EQ(pd_message_is_complete(data, c.size), c.complete);
}

// Header 0x21A1 announces two objects, so 10 bytes are enough and 6 are not. Seven objects, the
// most the field can hold, need 30.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    UsbPdComplete,
    testing::Values(
        CompleteCase{"Empty", 0x0000, 0, false},
        CompleteCase{"HalfAHeader", 0x0000, 1, false},
        CompleteCase{"Control", 0x01A1, 2, true},
        CompleteCase{"TwoObjects", 0x21A1, 10, true},
        CompleteCase{"TwoObjectsOneArrived", 0x21A1, 6, false},
        CompleteCase{"SevenObjectsInThirtyBytes", 0x71A1, 30, true},
        CompleteCase{"SevenObjectsShort", 0x71A1, 29, false},
        CompleteCase{"MoreThanAnnounced", 0x11A1, 32, true}
    ),
    [](const testing::TestParamInfo<CompleteCase>& info) { return std::string(info.param.name); }
);

// The lowest byte goes first, as on the wire, whatever the processor's own order.
TEST(UsbPdMsg, LittleEndian) {
    uint8_t bytes[4];
    pd_write_u32(bytes, 0x0401912Cu);
    EXPECT_EQ(bytes[0], 0x2C);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(pd_read_u32(bytes), 0x0401912Cu);
    pd_write_u16(bytes, 0x1234);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(pd_read_u16(bytes), 0x1234);
}

} // namespace
