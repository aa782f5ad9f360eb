// A simulated sensor core in a temporary device root, a connection to it and a log file to read
// the library's messages back from.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "TestLog.h"
#include "sensorcore_sim/Simulator.h"
#include "ssc/Connection.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace ssc {

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mLog.open());
        ASSERT_EQ(mSim.start(), 0);
        ASSERT_EQ(Connection::Create(&mConnection), 0);
        // Unprompted events reach only clients the simulator has taken.
        ASSERT_TRUE(testing_support::WaitFor([&] { return mSim.clients().size() == 1; }));
    }
    void TearDown() override { mConnection.reset(); }

    // The SUIDs of the simulator's present sensors of |dataType|, in its order.
    std::vector<sensorcore_sim::Suid> simSuids(const std::string& dataType) {
        std::vector<sensorcore_sim::Suid> suids;
        for (const sensorcore_sim::Sensor& sensor : mSim.sensors()) {
            if (sensor.dataType == dataType && sensor.present) suids.push_back(sensor.suid);
        }
        return suids;
    }

    testing_support::TempDeviceRoot mRoot;
    TestLog mLog;
    sensorcore_sim::Simulator mSim;
    std::unique_ptr<Connection> mConnection;
};

}  // namespace ssc
