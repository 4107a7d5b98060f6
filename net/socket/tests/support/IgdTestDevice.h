#pragma once
// An Internet gateway device of the tests' own, written from UPnP Device
// Architecture 1.0 and the WANIPConnection:1 service description: an SSDP
// responder, a device description (root, WANDevice, WANConnectionDevice,
// WANIPConnection:1), the service description, and SOAP control that checks
// every request against both (SOAPAction, namespaces, action, argument
// names, order and values) and answers as a gateway does, faults in the
// UPnPError form. Everything runs on 127.0.0.1 at ports the system picks and
// is polled from the test's loop.
#include "net/socket/tests/support/HttpTestServer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace igdtest {

constexpr const char* kServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";

struct Call {
    std::string action; // a SOAP action, or "GET <path>", or "SEARCH"
    std::vector<std::pair<std::string, std::string>> args;
    std::string Arg(const std::string& name) const;
};

struct Options {
    std::string externalAddress = "81.2.69.160";
    bool permanentLeasesOnly = false; // 725 for any lease but 0
    bool alwaysRefuse725 = false;     // 725 to every AddPortMapping
    bool absoluteControlUrl = false;
    bool urlBase = false; // the description names its URLBase
    std::string searchTarget = "urn:schemas-upnp-org:device:WANConnectionDevice:1"; // what SSDP answers name
};

class IgdTestDevice {
public:
    explicit IgdTestDevice(Options options = {});
    ~IgdTestDevice();
    IgdTestDevice(const IgdTestDevice&) = delete;
    IgdTestDevice& operator=(const IgdTestDevice&) = delete;

    bool Ready() const { return ssdp_ >= 0 && http_.Listening(); }
    uint16_t SsdpPort() const { return ssdpPort_; }
    uint16_t HttpPort() const { return http_.Port(); }
    std::string DescriptionUrl() const;
    // Answers waiting searches and HTTP requests.
    void Service();
    // Sends an SSDP answer to the last searcher now, naming the target.
    void Announce(const std::string& target);

    Options options;
    std::vector<Call> calls;
    std::vector<std::string> violations;                                // every departure from the standards
    std::vector<std::string> searches;                                  // the raw M-SEARCH datagrams
    std::map<std::string, std::map<std::string, std::string>> mappings; // by external port and protocol

private:
    httptest::Reply Answer(const httptest::Request& request);
    httptest::Reply Control(const httptest::Request& request);
    std::string Description() const;
    std::string ServiceDescription() const;
    void Violation(const std::string& what);

    int ssdp_ = -1;
    uint16_t ssdpPort_ = 0;
    uint16_t lastSearcher_ = 0;
    httptest::HttpTestServer http_;
};

// The service's actions as its description lists them: in-arguments in
// order, out-arguments in order.
struct ActionSpec {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
};
const std::vector<ActionSpec>& Actions();

} // namespace igdtest
