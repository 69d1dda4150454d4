/*
 * Checks how the kind of connection is worked out from a routing table and a directory tree of
 * interfaces, both faked in a temporary directory. The table names the interface, then its
 * entries, driver link or name decide the kind, and an interface that shows no mobile trait counts
 * as LocalArea. Tests rewrite the table between calls, so Current() has to read it anew. The paths
 * and the forced value belong to the class, not to an object, so the fixture sets them up before a
 * test and restores them after.
 */
#include "sdk/network/Reachability.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

using sdk::network::Reachability;
using sdk::network::ReachabilityKind;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// An all-zero destination and mask match every address, which makes this the default route. Flags
// 0003 include the up bit that 0002 in the route-down check lacks.
std::string DefaultRoute(const std::string& iface) {
    return iface + "\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
}

/// A fake routing table file and interfaces directory, which Reachability reads instead of the
/// system's while the fixture lives.
class FakeSystem : public ::testing::Test {
protected:
    FakeSystem() {
        fs::create_directories(Interfaces());
        // A forced value would hide the fake files, so one left by an earlier test is dropped
        // first.
        Reachability::ClearForced();
        Reachability::SetSystemPaths(RouteFile().string(), Interfaces().string());
    }
    ~FakeSystem() override {
        // Runs before the member root_ is destroyed, so Reachability stops using the fake paths
        // while they still exist.
        Reachability::ResetSystemPaths();
        Reachability::ClearForced();
    }

    fs::path RouteFile() const { return root_.Path() / "route"; }
    fs::path Interfaces() const { return root_.Path() / "net"; }
    void WriteRoutes(const std::string& lines) { std::ofstream(RouteFile()) << kHeader << lines; }
    fs::path Interface(const std::string& name) {
        fs::path dir = Interfaces() / name;
        fs::create_directories(dir);
        return dir;
    }
    // Builds <name>/device/driver as a link to a directory named after the driver, so the driver
    // is known by the link's target. Interface() may be called repeatedly, as creating an existing
    // directory is no error.
    void Driver(const std::string& name, const std::string& driver) {
        fs::path drivers = root_.Path() / "bus" / "drivers" / driver;
        fs::create_directories(drivers);
        fs::create_directories(Interface(name) / "device");
        fs::create_directory_symlink(drivers, Interface(name) / "device" / "driver");
    }

    testing_support::TempDir root_;
};

TEST_F(FakeSystem, TellsTheKindOfTheDefaultRoutesInterface) {
    Interface("eth0");
    fs::create_directories(Interface("wlan0") / "wireless");
    fs::create_directories(Interface("wlp2s0") / "phy80211");
    Interface("wwan0");
    Interface("wwp0s20f0u6");
    Driver("usb0", "qmi_wwan");
    Driver("enx1", "cdc_mbim");
    Driver("mhi0", "mhi_wwan_mbim");
    Driver("enp3s0", "r8169");
    Driver("usb1", "cdc_ether");
    struct Case {
        const char* iface;
        ReachabilityKind expected;
    };
    // wwan0 and wwp0s20f0u6 have neither driver nor wireless entry, so their names must decide.
    // usb0, enx1 and mhi0 can be told only by their drivers; usb1 shows that a USB name with
    // another driver is not mobile.
    const Case cases[] = {
        {"eth0", ReachabilityKind::LocalArea},          {"wlan0", ReachabilityKind::LocalArea},
        {"wlp2s0", ReachabilityKind::LocalArea},        {"wwan0", ReachabilityKind::CarrierData},
        {"wwp0s20f0u6", ReachabilityKind::CarrierData}, {"usb0", ReachabilityKind::CarrierData},
        {"enx1", ReachabilityKind::CarrierData},        {"mhi0", ReachabilityKind::CarrierData},
        {"enp3s0", ReachabilityKind::LocalArea},        {"usb1", ReachabilityKind::LocalArea},
        {"gone0", ReachabilityKind::LocalArea},  // a route to an interface not in the directory
    };
    for (const Case& c : cases) {
        WriteRoutes(DefaultRoute(c.iface));
        EXPECT_EQ(Reachability::Current(), c.expected) << c.iface;
    }
}

TEST_F(FakeSystem, NoDefaultRouteOrNoRouteFileIsNotReachable) {
    // A route with a nonzero destination covers one network only, so being up does not make it a
    // way out.
    WriteRoutes("eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::NotReachable);
    WriteRoutes("eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n");
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::NotReachable) << "route down";
    fs::remove(RouteFile());
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::NotReachable) << "no file";
}

TEST_F(FakeSystem, FollowsTheTableAsItChanges) {
    fs::create_directories(Interface("wlan0") / "wireless");
    Interface("wwan0");
    WriteRoutes(DefaultRoute("wwan0"));
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::CarrierData);
    WriteRoutes(DefaultRoute("wlan0"));
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::LocalArea);
    // Leaves the header alone: the table exists but holds no route.
    WriteRoutes("");
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::NotReachable);
}

// The interface name comes from a system file and becomes part of a path: a name that would
// leave the interfaces directory is not looked up. Here "../peek" would reach a mobile
// broadband driver link outside it.
TEST_F(FakeSystem, DoesNotFollowNamesOutOfTheInterfacesDirectory) {
    fs::create_directories(root_.Path() / "bus" / "drivers" / "qmi_wwan");
    // The bait is real: net/../peek/device/driver resolves to this link, so a lookup that followed
    // the name would answer CarrierData.
    fs::create_directories(root_.Path() / "peek" / "device");
    fs::create_directory_symlink(root_.Path() / "bus" / "drivers" / "qmi_wwan",
                                 root_.Path() / "peek" / "device" / "driver");
    WriteRoutes(DefaultRoute("../peek"));
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::LocalArea);
    // The last name has 16 characters, one more than a Linux interface name can hold.
    for (const char* name : {"..", ".", "a/b", "", "sixteen_chars_xx"})
        EXPECT_EQ(Reachability::KindOfInterface(name), ReachabilityKind::LocalArea) << name;
}

TEST_F(FakeSystem, AForcedValueWinsUntilCleared) {
    Interface("eth0");
    WriteRoutes(DefaultRoute("eth0"));
    for (ReachabilityKind kind : {ReachabilityKind::NotReachable, ReachabilityKind::CarrierData,
                                  ReachabilityKind::LocalArea}) {
        Reachability::Force(kind);
        EXPECT_EQ(Reachability::Current(), kind);
    }
    // Differs from what the table yields, so LocalArea after clearing must come from the table.
    // The loop ended on LocalArea and could not show that.
    Reachability::Force(ReachabilityKind::NotReachable);
    Reachability::ClearForced();
    EXPECT_EQ(Reachability::Current(), ReachabilityKind::LocalArea);
}

}  // namespace
