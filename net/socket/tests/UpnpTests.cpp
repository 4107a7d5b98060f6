// The UPnP client against the tests' own gateway: SSDP mapped to it with
// the address map, its description and its SOAP control checking every
// request.
#include "net/socket/Upnp.h"

#include "net/socket/Socket.h"
#include "net/socket/tests/support/IgdTestDevice.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using igdtest::IgdTestDevice;

struct AddressMapEntry {
    // The socket layer reads this through a void pointer, so the order and widths of the fields
    // are part of the "xmap" call. Addresses are in host order.
    uint32_t match, mask, replacement;
    // An entry applies to one original port, here 1900, and sends the datagram to the replacement
    // port instead.
    uint16_t portCondition, replacementPort;
};

// The device's record in order of arrival, searches and page fetches included, so one comparison
// checks both which requests were made and their order.
std::vector<std::string> Actions(const IgdTestDevice& device) {
    std::vector<std::string> out;
    for (const igdtest::Call& c : device.calls)
        out.push_back(c.action);
    return out;
}

// Joined into one string, so comparing with "" prints every complaint of the device when a test
// fails.
std::string Violations(const IgdTestDevice& device) {
    std::string out;
    for (const std::string& v : device.violations)
        out += v + "\n";
    return out;
}

// Client and gateway share the test's thread: Start sets up the device, the address map and then
// the client, and Pump gives both their turns. Tests start an action or a macro, pump until the
// client is idle, then compare the device's record with the client's status and fields.
class UpnpTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        // The local address the client reports as its internal client.
        SocketControl(nullptr, NetCode("ladr"), int32_t(0x7F000001), nullptr, nullptr);
    }
    void TearDown() override {
        // The client goes before the socket module it works on; the device is a member and
        // outlives both calls.
        UpnpDestroy(upnp);
        SocketModuleStop(0);
    }
    void Start(const igdtest::Options& options = {}) {
        device = std::make_unique<IgdTestDevice>(options);
        ASSERT_TRUE(device->Ready());
        const AddressMapEntry map[] = {{0xEFFFFFFA, 0xFFFFFFFF, 0x7F000001, 1900, device->SsdpPort()}};
        ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 1, const_cast<AddressMapEntry*>(map), nullptr));
        upnp = UpnpCreate();
        ASSERT_NE(nullptr, upnp);
    }
    // Neither side moves unless it is called here, so a wait without Pump would never see an
    // answer. The limit is real time, unlike a count of sleeps, and `done` is tried after both
    // have had their turn.
    template <typename F> bool Pump(F done, int ms = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            UpnpUpdate(upnp);
            device->Service();
            if (done()) return true;
            platform::sys::RealClock::Instance().Sleep(1);
        }
        return false;
    }
    // False means that the macro was refused, as happens while another action runs, or that the
    // client wasn't idle again in time.
    bool RunMacro(uint32_t macro) {
        if (UpnpControl(upnp, NetCode("macr"), macro, 0, nullptr) != 0) return false;
        return Pump([&] { return UpnpStatus(upnp, NetCode("idle"), nullptr, 0) == 1; });
    }
    std::unique_ptr<IgdTestDevice> device;
    // Made by Start and released in TearDown. The tests also read its fields directly.
    Upnp* upnp = nullptr;
};

TEST_F(UpnpTest, AddMacroMapsThePort) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(RunMacro(NetCode("addp")));
    // Before adding, the client asks whether the port is already mapped. Nothing is there, so no
    // DeletePortMapping comes in between.
    EXPECT_EQ(std::vector<std::string>({"SEARCH", "GET /rootDesc.xml", "GetExternalIPAddress",
                                        "GetSpecificPortMappingEntry", "AddPortMapping"}),
              Actions(*device));
    EXPECT_EQ(int32_t(kUpnpDiscovered | kUpnpDescribed | kUpnpAddressKnown | kUpnpMapped),
              UpnpStatus(upnp, NetCode("stat"), nullptr, 0));
    EXPECT_EQ("", Violations(*device));

    // The search: 131 characters and the terminating zero.
    ASSERT_EQ(1u, device->searches.size());
    // The terminating zero is sent as part of the datagram, so the device sees one byte more than
    // the text.
    EXPECT_EQ(132u, device->searches[0].size());
    EXPECT_EQ('\0', device->searches[0].back());

    // Valid because AddPortMapping was checked above to be the last request.
    const igdtest::Call& add = device->calls.back();
    std::vector<std::string> names;
    for (const auto& [n, v] : add.args)
        names.push_back(n);
    // The order of the arguments is compared as well as their names, so adding or moving one in
    // the client fails here.
    EXPECT_EQ(igdtest::Actions()[3].in, names) << "the service description's order";
    EXPECT_EQ("", add.Arg("NewRemoteHost"));
    // The test set neither port, lease nor description, so these are the client's defaults.
    // AddRefusals relies on the same port and lease.
    EXPECT_EQ("3658", add.Arg("NewExternalPort"));
    EXPECT_EQ("UDP", add.Arg("NewProtocol"));
    EXPECT_EQ("3658", add.Arg("NewInternalPort"));
    EXPECT_EQ("127.0.0.1", add.Arg("NewInternalClient"));
    EXPECT_EQ("1", add.Arg("NewEnabled"));
    EXPECT_EQ("QZ Tunnel", add.Arg("NewPortMappingDescription"));
    EXPECT_EQ("14400", add.Arg("NewLeaseDuration"));
    EXPECT_EQ(0x510245A0u, upnp->externalAddress);

    char text[128];
    UpnpStatus(upnp, NetCode("dnam"), text, sizeof(text));
    EXPECT_STREQ("Maker Model 7", text);
    UpnpStatus(upnp, NetCode("durn"), text, sizeof(text));
    EXPECT_STREQ("uuid:0f2a9a3c-1111-2222-3333-444455556666", text);
    char body[2048];
    UpnpStatus(upnp, NetCode("rbdy"), body, sizeof(body));
    // The exact text of the last request, line ends and indentation included, so any change to how
    // the client writes its SOAP shows up here.
    EXPECT_STREQ("<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                 "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                 " <s:Body>\r\n"
                 "  <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
                 "   <NewRemoteHost></NewRemoteHost>\r\n"
                 "   <NewExternalPort>3658</NewExternalPort>\r\n"
                 "   <NewProtocol>UDP</NewProtocol>\r\n"
                 "   <NewInternalPort>3658</NewInternalPort>\r\n"
                 "   <NewInternalClient>127.0.0.1</NewInternalClient>\r\n"
                 "   <NewEnabled>1</NewEnabled>\r\n"
                 "   <NewPortMappingDescription>QZ Tunnel</NewPortMappingDescription>\r\n"
                 "   <NewLeaseDuration>14400</NewLeaseDuration>\r\n"
                 "  </u:AddPortMapping>\r\n"
                 " </s:Body>\r\n"
                 "</s:Envelope>\r\n\r\n",
                 body);
    EXPECT_EQ(NetCode("idle"), UpnpStatus(upnp, NetCode("ctrl"), nullptr, 0));
}

TEST_F(UpnpTest, TestMacroRunsItsTwelveSteps) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(RunMacro(NetCode("test")));
    // Only steps that reach the gateway appear here; the macro's last one just sets a field of the
    // client, which is checked below.
    EXPECT_EQ(
        std::vector<std::string>({"SEARCH", "GET /rootDesc.xml", "GET /WANIPCn.xml", "GetExternalIPAddress",
                                  "GetSpecificPortMappingEntry", "AddPortMapping", "DeletePortMapping",
                                  "AddPortMapping", "GetSpecificPortMappingEntry", "DeletePortMapping"}),
        Actions(*device));
    EXPECT_EQ("", Violations(*device));
    // The flags add up and aren't taken back: kUpnpMapped is still set though the last request
    // deleted the mapping. It tells that an add succeeded, not that the mapping is still there.
    EXPECT_EQ(int32_t(kUpnpDiscovered | kUpnpDescribed | kUpnpAddressKnown | kUpnpMapped | kUpnpDeleted),
              UpnpStatus(upnp, NetCode("stat"), nullptr, 0));
    EXPECT_EQ(0xFFFFFFFFu, upnp->remoteHost) << "the last step";
    // Unlike the status flags, this follows the last delete.
    EXPECT_EQ(0, upnp->mappingExists);
    EXPECT_EQ(0x7F000001u, upnp->mapping.internalClient) << "read back from the entry";
    EXPECT_STREQ("QZ Tunnel", upnp->mapping.description);

    // The service description was fetched and kept.
    char body[512];
    // Takes what is stored now; the answer to the state variable query replaces it below.
    UpnpStatus(upnp, NetCode("body"), body, sizeof(body));
    // A state variable, asked the way UDA 1.0 asks for one.
    ASSERT_EQ(0, UpnpControl(upnp, NetCode("gvar"), 0, 0, "ExternalIPAddress"));
    ASSERT_TRUE(Pump([&] { return UpnpStatus(upnp, NetCode("idle"), nullptr, 0) == 1; }));
    EXPECT_EQ("", Violations(*device));
    UpnpStatus(upnp, NetCode("body"), body, sizeof(body));
    EXPECT_NE(nullptr, std::strstr(body, "<return>81.2.69.160</return>"));
}

// How the client answers refusals of AddPortMapping.
TEST_F(UpnpTest, AddRefusals) {
    // A refusal with 725 is answered with one more try at a lease of 0, a permanent one. If that
    // is refused too the client gives up, so no case has more than two adds.
    struct Case {
        const char* name;
        bool permanentOnly, always725, mappingPresent;
        std::vector<std::string> adds; // NewLeaseDuration of each AddPortMapping
        bool mapped;
    } cases[] = {
        {"permanent leases only", true, false, false, {"14400", "0"}, true},
        {"725 repeated", false, true, false, {"14400", "0"}, false},
        {"mapping already there", false, false, true, {"14400"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a client and a device of its own, and Start replaces the pointer
        // without releasing the old client.
        UpnpDestroy(upnp);
        // Start can fail before it makes a new client; TearDown must then not find the one just
        // destroyed.
        upnp = nullptr;
        igdtest::Options options;
        options.permanentLeasesOnly = c.permanentOnly;
        options.alwaysRefuse725 = c.always725;
        ASSERT_NO_FATAL_FAILURE(Start(options));
        // Put in after Start, which makes the device, and before the macro asks for it. It points
        // to another host, so the client has to replace it.
        if (c.mappingPresent)
            device->mappings["3658/UDP"] = {{"NewInternalPort", "3658"},
                                            {"NewInternalClient", "127.0.0.2"},
                                            {"NewEnabled", "1"},
                                            {"NewPortMappingDescription", "other"},
                                            {"NewLeaseDuration", "0"}};
        ASSERT_TRUE(RunMacro(NetCode("addp")));
        std::vector<std::string> adds;
        for (const igdtest::Call& call : device->calls)
            if (call.action == "AddPortMapping") adds.push_back(call.Arg("NewLeaseDuration"));
        EXPECT_EQ(c.adds, adds);
        EXPECT_EQ(c.mapped, (UpnpStatus(upnp, NetCode("stat"), nullptr, 0) & kUpnpMapped) != 0);
        if (c.mappingPresent) {
            // The add comes last, so the request before it must be the delete.
            EXPECT_EQ("DeletePortMapping", device->calls[device->calls.size() - 2].action) << "deleted first";
        }
        if (c.always725) {
            // The code of the refusal stays readable after the macro has ended.
            EXPECT_EQ(725, upnp->lastError);
        }
        EXPECT_EQ("", Violations(*device));
    }
}

TEST_F(UpnpTest, AnotherDeviceTypeIsIgnored) {
    igdtest::Options options;
    // The device answers the search, but under a type that the client doesn't take.
    options.searchTarget = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ASSERT_EQ(0, UpnpControl(upnp, NetCode("disc"), 0, 0, nullptr));
    EXPECT_EQ(-1, UpnpControl(upnp, NetCode("disc"), 0, 0, nullptr)) << "an action runs";
    // Only actions are refused while one runs; a change of the external port gets through.
    EXPECT_EQ(0, UpnpControl(upnp, NetCode("extp"), 4000, 0, nullptr)) << "settings are always taken";
    // Waits until the search has reached the device. Otherwise the short wait below could pass
    // just because nothing had been asked yet.
    ASSERT_TRUE(Pump([&] { return !device->searches.empty(); }));
    EXPECT_FALSE(Pump([&] { return upnp->discovered != 0; }, 300));
    EXPECT_EQ(NetCode("disc"), UpnpStatus(upnp, NetCode("ctrl"), nullptr, 0)) << "still discovering";
    // The client is still listening, so a later announcement of the right type completes the same
    // discovery without a new command.
    device->Announce("urn:schemas-upnp-org:device:WANConnectionDevice:1");
    ASSERT_TRUE(Pump([&] { return upnp->discovered != 0; }));
    EXPECT_EQ(1, UpnpStatus(upnp, NetCode("idle"), nullptr, 0));
    EXPECT_EQ(device->DescriptionUrl(), upnp->location);
    // The base is scheme, host and port without the path of the description; relative URLs are
    // appended to it.
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(device->HttpPort()), std::string(upnp->urlBase));
}

TEST_F(UpnpTest, AbsoluteControlUrlIsUsedAsItIs) {
    // The device now gives an absolute control URL while its description URL stays relative, so
    // one run covers both ways of reading them.
    igdtest::Options options;
    options.absoluteControlUrl = true;
    options.urlBase = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ASSERT_TRUE(RunMacro(NetCode("addp")));
    const std::string base = "http://127.0.0.1:" + std::to_string(device->HttpPort());
    EXPECT_EQ(base + "/abs/ctl", upnp->services[0].controlUrl);
    EXPECT_EQ(base + "/WANIPCn.xml", upnp->services[0].scpdUrl) << "a relative one gets the base";
    EXPECT_EQ(1, upnp->serviceCount);
    EXPECT_EQ(int32_t(kUpnpDiscovered | kUpnpDescribed | kUpnpAddressKnown | kUpnpMapped),
              UpnpStatus(upnp, NetCode("stat"), nullptr, 0));
    EXPECT_EQ("", Violations(*device));
}

TEST_F(UpnpTest, ActionsNeedWhatTheyAsk) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Nothing has been discovered yet, so each of these lacks the location or service it works on.
    // The "x" gives "gvar" a variable name, so a missing name isn't the reason for its refusal.
    for (int32_t command : {NetCode("desc"), NetCode("sdsc"), NetCode("gadr"), NetCode("gprt"),
                            NetCode("ggpt"), NetCode("dprt"), NetCode("aprt"), NetCode("gvar")})
        EXPECT_EQ(-1, UpnpControl(upnp, uint32_t(command), 0, 0, "x")) << command;
    ASSERT_EQ(0, UpnpControl(upnp, NetCode("disc"), 0, 0, nullptr));
    EXPECT_EQ(-1, UpnpControl(upnp, NetCode("macr"), NetCode("addp"), 0, nullptr));
    // Abort works at once: the checks that follow see an idle client with no macro, without an
    // update in between.
    EXPECT_EQ(0, UpnpControl(upnp, NetCode("abrt"), 0, 0, nullptr));
    EXPECT_EQ(1, UpnpStatus(upnp, NetCode("idle"), nullptr, 0));
    EXPECT_EQ(0, UpnpStatus(upnp, NetCode("macr"), nullptr, 0));
    EXPECT_EQ(upnp, UpnpCreate()) << "one shared instance";
    // Pairs with the second UpnpCreate just above; TearDown releases the one from Start.
    UpnpDestroy(upnp);
}

// What the gateway says, read as given or refused: never past a buffer.
TEST(UpnpAnswers, HostileSsdpDescriptionAndSoap) {
    // No device and no pumping here: the answers go straight into the client's parsing functions.
    SocketModuleStart(0);
    Upnp* u = UpnpCreate();
    ASSERT_NE(nullptr, u);
    const std::string st = "ST: urn:schemas-upnp-org:device:WANConnectionDevice:1\r\n";
    // The first answer is taken although its "location" is in lower case. The others fail on one
    // point each: not a response, no device type, no location, a URL or just its host too long, no
    // scheme, or nothing after the header name.
    struct Ssdp {
        std::string answer;
        bool taken;
    } ssdp[] = {
        {"HTTP/1.1 200 OK\r\n" + st + "location: http://10.0.0.1:80/d.xml\r\n\r\n", true},
        {"NOTIFY * HTTP/1.1\r\n" + st + "LOCATION: http://10.0.0.1/d.xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.1/d.xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n" + st + "\r\n", false},
        {"HTTP/1.1 200 OK\r\n" + st + "LOCATION: http://" + std::string(200, 'h') + "/d.xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n" + st + "LOCATION: http://" + std::string(70, 'h') + "/d.xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n" + st + "LOCATION: no-scheme/d.xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n" + st + "LOCATION:", false},
    };
    for (const Ssdp& c : ssdp) {
        // Cleared so that an accepted answer doesn't carry over into the next case.
        u->discovered = 0;
        EXPECT_EQ(c.taken, UpnpParseSsdp(u, c.answer.data(), int32_t(c.answer.size()))) << c.answer;
    }
    // Still the base from the first answer, so the refused ones left it alone.
    EXPECT_STREQ("http://10.0.0.1:80", u->urlBase);

    // Descriptions: five connection services keep four; a device deeper
    // than the walk goes finds nothing; over-long URLs are skipped.
    auto service = [](const std::string& type, const std::string& url) {
        // The type and control URL vary; the description URL is the same short one throughout, so
        // only the control URL can be too long.
        return "<service><serviceType>" + type + "</serviceType><controlURL>" + url +
               "</controlURL><SCPDURL>/s" + "</SCPDURL></service>";
    };
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += service("urn:x:service:WANIPConnection:" + std::to_string(i), "/c" + std::to_string(i));
    std::string deep = "<device><deviceType>WANConnectionDevice</deviceType><serviceList>" +
                       service("WANPPPConnection", "/p") + "</serviceList></device>";
    // Twelve outer devices put the one that matters at the thirteenth level.
    for (int i = 0; i < 12; ++i)
        deep = "<device><deviceType>other</deviceType><deviceList>" + deep + "</deviceList></device>";
    // `services` is what the client keeps, not what the text contains: five become four. In the
    // third description one service has a 301-character URL and the other isn't a connection
    // service, so neither counts.
    struct Description {
        std::string xml;
        bool found;
        int services;
    } descriptions[] = {
        {"<root><device><deviceType>urn:WANConnectionDevice:1</deviceType><serviceList>" + five +
             "</serviceList></device></root>",
         true, 4},
        {"<root>" + deep + "</root>", false, 0},
        {"<root><device><deviceType>WANConnectionDevice</deviceType><serviceList>" +
             service("WANIPConnection", "/" + std::string(300, 'u')) + service("Other", "/o") +
             "</serviceList></device></root>",
         false, 0},
        {"<root><device><deviceType>WANConnectionDevice", false, 0},
        {"", false, 0},
    };
    for (const Description& c : descriptions) {
        EXPECT_EQ(c.found, UpnpParseDescription(u, c.xml.c_str())) << c.xml.substr(0, 80);
        // The zero after a description that gave four shows that each parse starts its count anew.
        EXPECT_EQ(c.services, u->serviceCount);
    }

    // SOAP answers: a fault without its detail, a broken body, missing
    // fields.
    u->serviceCount = 1;
    // A 500 without a readable error code gives -1. The other answers leave the error at 0, even
    // the 404, and as they follow the faults this also shows that an old error is cleared.
    struct Soap {
        uint32_t command;
        int32_t status;
        std::string body;
        int32_t error;
    } soap[] = {
        {uint32_t(NetCode("gadr")), 500, "<s:Envelope><s:Body><s:Fault></s:Fault></s:Body></s:Envelope>", -1},
        {uint32_t(NetCode("gadr")), 500,
         "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>x</errorCode>", -1},
        {uint32_t(NetCode("gadr")), 200, "<s:Envelope><s:Body>", 0},
        {uint32_t(NetCode("gprt")), 200, "<<<>>>", 0},
        {uint32_t(NetCode("dprt")), 404, "", 0},
    };
    for (const Soap& c : soap) {
        u->command = c.command;
        // Set to a running action each time, so the idle state checked below is the work of
        // UpnpCheckSoapResult.
        u->state = kUpnpGetAddress;
        UpnpCheckSoapResult(u, c.status, c.body.c_str());
        EXPECT_EQ(c.error, u->lastError) << c.body;
        EXPECT_EQ(kUpnpIdle, u->state);
    }
    // Answers without the expected fields leave the address and the mapping at zero.
    EXPECT_EQ(0u, u->externalAddress);
    EXPECT_EQ(0u, u->mapping.internalClient);
    UpnpDestroy(u);
    SocketModuleStop(0);
}

} // namespace
