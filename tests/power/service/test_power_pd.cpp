// USB Power Delivery through the service: the sink's start in fast charge,
// its reports becoming the charger's input current limit, the one request
// for 9 V, and the PD requests of clients.
#include <gtest/gtest.h>

#include <sim/usb_pd_source/usb_pd_message.h>

#include "power_service_harness.h"

namespace {

using power_test::Options;
using power_test::Service;

Options pd_options() {
    Options options;
    options.source = true;
    return options;
}

// The object positions of the sink's Requests, in order.
std::vector<uint8_t> requested_positions(const Service& service) {
    std::vector<uint8_t> positions;
    for(const UsbPdSourceMessage& message : usb_pd_source_get_record(service.source()).messages) {
        if(!message.from_sink || message.bytes.size() < 6) {
            continue;
        }
        UsbPdHeader header = usb_pd_header_unpack(usb_pd_get16(message.bytes.data()));
        if(header.type == UsbPdDataRequest && header.objects == 1 && !message.bad_crc) {
            positions.push_back(usb_pd_rdo_position(usb_pd_get32(message.bytes.data() + 2)));
        }
    }
    return positions;
}

std::vector<uint32_t> contract_voltages(const Service& service) {
    std::vector<uint32_t> voltages;
    for(const UsbPdSourceContract& contract : usb_pd_source_get_record(service.source()).contracts) {
        voltages.push_back(contract.mv);
    }
    return voltages;
}

// The source offers 5, 9 and 15 V and a PPS range: the 5 V contract the
// sink settles first is followed by exactly one request, for 9 V.
TEST(PowerPd, AFiveVoltContractWithSeveralOffersRequestsNineVoltOnce) {
    power_test::run(pd_options(), [](Service& service) {
        EXPECT_TRUE(requested_positions(service).empty());
        service.ticks(1);
        EXPECT_TRUE(service.has_log('I', "Power", "Initializing USB PD")) << power_test::timeline_text(service);
        service.ticks(5);
        EXPECT_EQ(requested_positions(service), (std::vector<uint8_t>{1, 2})) << power_test::timeline_text(service);
        EXPECT_EQ(contract_voltages(service), (std::vector<uint32_t>{5000, 9000}));

        for(const char* line : {
                "USB PD Mode: 5.000V 3.000A",
                "PD Capabilities: 4 (default 3.000A)",
                "[1] fixed 5.000V 3.000A",
                "[2] fixed 9.000V 3.000A",
                "[3] fixed 15.000V 3.000A",
                "[4] PPS 3.300-11.000V 3.000A",
                "USB PD Mode: 9.000V 3.000A",
            }) {
            EXPECT_TRUE(service.has_log('I', "Power", line)) << line << "\n" << power_test::timeline_text(service);
        }

        PowerPdInfo info;
        power_get_pd_info(service.power, &info);
        EXPECT_EQ(info.voltage_set, 9000u);
        EXPECT_EQ(info.current_max, 3000u);
        EXPECT_EQ(info.cc_line, 1);
        EXPECT_EQ(info.cap_id, 2);
        EXPECT_EQ(info.passive_mode_current, 3000u);
        ASSERT_EQ(info.cap_number, 4);
        EXPECT_TRUE(info.cap[0].is_fixed);
        EXPECT_EQ(info.cap[1].voltage_min, 9000u);
        EXPECT_EQ(info.cap[1].voltage_max, 9000u);
        EXPECT_EQ(info.cap[2].pdo_id, 3);
        EXPECT_FALSE(info.cap[3].is_fixed);
        EXPECT_EQ(info.cap[3].voltage_min, 3300u);
        EXPECT_EQ(info.cap[3].voltage_max, 11000u);
        EXPECT_EQ(info.cap[3].current_max, 3000u);

        // The contract's current is the charger's input current limit, and
        // the charger sees 9 V.
        EXPECT_EQ(bq25798_model_get_record(service.charger()).input_current_limit_ma, 3000u);
        EXPECT_EQ(service.power->input_current_limit, 3000u);
        service.ticks(2);
        EXPECT_NEAR(service.power->info.voltage_usb, 9000.0f, 100.0f);
        EXPECT_EQ(requested_positions(service).size(), 2u);
    });
}

// A source with one offer gets no further request.
TEST(PowerPd, ASingleOfferKeepsTheFiveVoltContract) {
    Options options = pd_options();
    options.source_options.caps = {{UsbPdSourcePdoFixed, 0, 5000, 2000}};
    power_test::run(options, [](Service& service) {
        service.ticks(5);
        EXPECT_EQ(requested_positions(service), (std::vector<uint8_t>{1}));
        EXPECT_TRUE(service.has_log('I', "Power", "USB PD Mode: 5.000V 2.000A"));
        EXPECT_EQ(bq25798_model_get_record(service.charger()).input_current_limit_ma, 2000u);
    });
}

// Type-C without PD: the advertised current becomes the input limit.
TEST(PowerPd, TypeCWithoutPdGivesTheAdvertisedCurrent) {
    Options options = pd_options();
    options.source_options.cable = UsbPdSourceCableTypeC;
    options.source_options.rp = UsbPdSourceRp1500;
    power_test::run(options, [](Service& service) {
        service.ticks(3);
        EXPECT_TRUE(service.has_log('I', "Power", "USB PD Mode: 5.000V 1.500A")) << power_test::timeline_text(service);
        EXPECT_TRUE(service.has_log('I', "Power", "PD Capabilities: 0 (default 1.500A)"));
        EXPECT_TRUE(requested_positions(service).empty());
        EXPECT_EQ(bq25798_model_get_record(service.charger()).input_current_limit_ma, 1500u);
        PowerPdInfo info;
        power_get_pd_info(service.power, &info);
        EXPECT_EQ(info.cap_number, 0);
        EXPECT_EQ(info.passive_mode_current, 1500u);
    });
}

// Without a battery the charger does not charge, so PD is never started.
TEST(PowerPd, NotStartedBeforeFastCharge) {
    Options options = pd_options();
    options.charger.battery_present = false;
    power_test::run(options, [](Service& service) {
        service.ticks(3);
        EXPECT_FALSE(service.power->state.pd_initialized);
        EXPECT_FALSE(service.has_log('I', "Power", "Initializing USB PD"));
        EXPECT_TRUE(requested_positions(service).empty());
    });
}

// A client's request is passed on only with the battery ready and PD
// started.
TEST(PowerPd, AClientRequestNeedsTheBatteryAndPd) {
    power_test::run(pd_options(), [](Service& service) {
        // PD not started yet: nothing reaches the sink.
        power_set_pd_mode(service.power, 15000);
        service.wait_ms(100);
        EXPECT_TRUE(requested_positions(service).empty());

        service.ticks(5);
        ASSERT_EQ(contract_voltages(service), (std::vector<uint32_t>{5000, 9000}));

        // The battery gone: refused.
        bq25798_model_set_battery_present(service.charger(), false);
        service.ticks(1);
        ASSERT_FALSE(power_is_battery_ready(service.power));
        power_set_pd_mode(service.power, 15000);
        service.ticks(1);
        EXPECT_EQ(contract_voltages(service), (std::vector<uint32_t>{5000, 9000}));

        bq25798_model_set_battery_present(service.charger(), true);
        service.ticks(1);
        ASSERT_TRUE(power_is_battery_ready(service.power));
        power_set_pd_mode(service.power, 15000);
        service.ticks(1);
        EXPECT_EQ(contract_voltages(service), (std::vector<uint32_t>{5000, 9000, 15000}));
        EXPECT_TRUE(service.has_log('I', "Power", "USB PD Mode: 15.000V 3.000A"));
    });
}

} // namespace
