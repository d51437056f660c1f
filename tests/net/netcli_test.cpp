// The same session as two processes: a host and a viewer tavro-netcli through tavro-relay.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "tests/common/slurp.h"
#include "tests/net/peers.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

// One tavro-netcli.
class Cli : public ChildProcess {
  public:
    Cli(const std::vector<std::string>& args, const std::filesystem::path& err_file)
        : ChildProcess(TAVRO_NETCLI_BIN, args, err_file) {}
};

using test::slurp;

TEST(NetCli, TwoProcessesHoldASessionThroughTheRelay) {
    auto relay = make_test_relay();
    ASSERT_TRUE(relay);
    // Declared before the two processes, so the directories and the relay are destroyed after
    // them.
    TempHome host_home, viewer_home, out;
    const auto png = out.path() / "remote.png";
    // The processes get only the relay's address, not a connector, so this test needs a relay that
    // really listens there.
    Cli host({"--home", host_home.path(), "--relay", relay->url(), "--ping-ms", "500"},
             out.path() / "host.err");
    Cli viewer({"--home", viewer_home.path(), "--relay", relay->url(), "--dump-frame", png},
               out.path() / "viewer.err");
    ASSERT_TRUE(host.ok() && viewer.ok());
    const std::string online = host.wait_for(R"("state":"Online")");
    ASSERT_FALSE(online.empty());
    // In the Online event the text field carries the client's own id, which the viewer needs to
    // connect.
    const std::string host_id = json_value(online, "text");
    ASSERT_TRUE(proto::is_valid_id(host_id)) << online;
    ASSERT_FALSE(viewer.wait_for(R"("state":"Online")").empty());

    host.send(R"({"SetPassword":{"text":"314-159"}})");
    host.send(R"({"Presence":{"ids":[]}})");  // answered only after the password is taken
    ASSERT_FALSE(host.wait_for("Presence").empty());
    // The password goes without the dash the host set it with; the session must open all the same.
    viewer.send(R"({"Connect":{"id":")" + host_id +
                R"(","password":"314159","name":"Viewer","want_control":true}})");
    const std::string started = viewer.wait_for("SessionStarted");
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(json_value(started, "width"), "640");
    const std::string sid = json_value(started, "sid");
    ASSERT_FALSE(host.wait_for("SessionStarted").empty());
    // Waiting for a frame before going on makes sure that there is one for --dump-frame to write.
    ASSERT_FALSE(viewer.wait_for("FrameReady").empty());

    viewer.send(R"({"Chat":{"sid":)" + sid + R"(,"text":"hello host"}})");
    EXPECT_EQ(json_value(host.wait_for("ChatReceived"), "text"), "hello host");
    host.send(R"({"Chat":{"sid":)" + sid + R"(,"text":"hello viewer"}})");
    EXPECT_EQ(json_value(viewer.wait_for("ChatReceived"), "text"), "hello viewer");
    // The key is pressed and never released by the viewer; the host has to let it go itself when
    // the session ends, which its log shows below.
    viewer.send(R"({"RemoteInput":{"sid":)" + sid +
                R"(,"item":{"Key":{"extended":0,"pressed":1,"scan":30}}}})");
    // An unknown command must only be reported: the Disconnect after it still has to work.
    viewer.send(R"({"Bad":{}})");
    viewer.send(R"({"Disconnect":{"sid":)" + sid + "}}");
    EXPECT_EQ(json_value(viewer.wait_for("SessionEnded"), "code"), "EndedHere");
    EXPECT_EQ(json_value(host.wait_for("SessionEnded"), "code"), "PeerEnded");

    // End of input is what tells each process to finish. The logs and the picture are read only
    // after both have exited, so nothing is still being written to them.
    viewer.close_input();
    host.close_input();
    EXPECT_EQ(viewer.wait_exit(), 0);
    EXPECT_EQ(host.wait_exit(), 0);
    const std::string herr = slurp(out.path() / "host.err");
    EXPECT_NE(herr.find(R"(injected {"Key":{"extended":0,"pressed":1,"scan":30}})"),
              std::string::npos)
        << herr;
    EXPECT_NE(herr.find(R"(released {"Key":{"extended":0,"pressed":0,"scan":30}})"),
              std::string::npos);
    const std::string verr = slurp(out.path() / "viewer.err");
    EXPECT_NE(verr.find(R"(bad command: unknown command "Bad")"), std::string::npos) << verr;
    EXPECT_NE(verr.find("stats {\"frames\":"), std::string::npos);
    // A 640 x 360 PNG.
    const std::string data = slurp(png);
    // The header fields read below end at byte 23.
    ASSERT_GT(data.size(), 24u);
    // Starts at 1 because the first byte of a PNG signature is 0x89, not a letter.
    EXPECT_EQ(data.substr(1, 3), "PNG");
    // PNG numbers are big-endian: 00 00 02 80 is 2 * 256 + 128 = 640. The casts to uint8_t matter
    // where char is signed, as 0x80 would otherwise turn negative and spoil the upper bits.
    auto be32 = [&](std::size_t at) {
        return (unsigned(std::uint8_t(data[at])) << 24) |
               (unsigned(std::uint8_t(data[at + 1])) << 16) |
               (unsigned(std::uint8_t(data[at + 2])) << 8) | unsigned(std::uint8_t(data[at + 3]));
    };
    // The width follows the 8-byte signature and the length and type of the first chunk, 4 bytes
    // each; the height comes right after it.
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 360u);
}

}  // namespace
}  // namespace tavro::testing
