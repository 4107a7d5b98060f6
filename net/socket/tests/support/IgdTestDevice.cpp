/*
 * Plays an internet gateway on loopback: it answers SSDP searches on a UDP socket, then serves the
 * descriptions and the SOAP control URL through http_. Service drives both, and HTTP requests come
 * back in through the responder, Answer, which hands control posts to Control. What the client
 * does is logged in calls, and breaches of the protocol are collected in violations. Port mappings
 * live in one table that add, delete and the lookups share. The action table from Actions feeds
 * both the service description and the argument check, so the two agree.
 */
#include "net/socket/tests/support/IgdTestDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace igdtest {

namespace {

// Control compares the client's namespaces with these letter by letter, and the answers are built
// from the same constants.
const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kControlNs[] = "urn:schemas-upnp-org:control-1-0";
// Description advertises this path and Answer accepts it, so both have to use the constant.
const char kControlPath[] = "/ctl/IPConn";
// Appears in the USN of the search answer and as the UDN of the connection device, which ties the
// two together.
const char kUdn[] = "uuid:0f2a9a3c-1111-2222-3333-444455556666";

// Changes ASCII letters only, which is enough for header names.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Works on the half-open range from a to b; a text of blanks alone ends with a equal to b and
// gives "".
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// At most five digits keep the number small enough for strtol; 0 and 65536 are refused by the
// range.
bool IsPort(const std::string& v) {
    if (v.empty() || v.size() > 5) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    const long n = std::strtol(v.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

// Ten digits reach 9999999999 at most, which fits 64 bits, so the comparison sees the true value
// and refuses 4294967296.
bool IsUi4(const std::string& v) {
    if (v.empty() || v.size() > 10) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return std::strtoull(v.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

// inet_pton takes four decimal parts only, so "" and "10.0.0" both fail.
bool IsAddress(const std::string& v) {
    in_addr a;
    return inet_pton(AF_INET, v.c_str(), &a) == 1;
}

// Whether a value fits the state variable its argument relates to.
bool ValidValue(const std::string& name, const std::string& v) {
    // An empty remote host is the wildcard for any host, so it is valid here, while
    // NewInternalClient must name an address.
    if (name == "NewRemoteHost") return v.empty() || IsAddress(v);
    if (name == "NewExternalPort" || name == "NewInternalPort") return IsPort(v);
    if (name == "NewProtocol") return v == "UDP" || v == "TCP";
    if (name == "NewInternalClient") return IsAddress(v);
    if (name == "NewEnabled") return v == "0" || v == "1";
    // Values are kept as raw XML text and put back into answers unchanged, so a '<' would turn
    // into markup there.
    if (name == "NewPortMappingDescription") return v.find('<') == std::string::npos;
    if (name == "NewLeaseDuration") return IsUi4(v);
    // The digit check comes first, so strtoul sees a plain number. The limit is that of ui2, the
    // type ServiceDescription gives for the related variable.
    if (name == "NewPortMappingIndex") return IsUi4(v) && std::strtoul(v.c_str(), nullptr, 10) <= 65535;
    // A name without a rule is refused, so a new input argument in Actions needs a line here as
    // well.
    return false;
}

// Puts the value in as it stands, without escaping. That lets calls nest, as in specVersion around
// major and minor, but plain text with '<' or '&' has to come escaped already.
std::string Xml(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">";
}

// Declares the prefix s only; the inner element has to bring the declaration of its own prefix.
std::string Envelope(const std::string& inner) {
    return std::string("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"") + kEnvelopeNs +
           "\" s:encodingStyle=\"" + kEncodingNs + "\"><s:Body>" + inner + "</s:Body></s:Envelope>\r\n";
}

httptest::Reply Soap(int status, const std::string& body) {
    httptest::Reply r;
    r.bytes =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
        "\r\nCONTENT-LENGTH: " + std::to_string(body.size()) +
        "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nEXT:\r\nSERVER: Linux/5 UPnP/1.0 TestGateway/1\r\n"
        "Connection: close\r\n\r\n" +
        body;
    // Matches the "Connection: close" header above: each control answer ends its connection, and
    // the client has to open a new one for the next call.
    r.closeAfter = true;
    return r;
}

// UPnP errors travel as HTTP status 500 with the fixed faultstring "UPnPError"; the code that
// tells them apart is errorCode inside the detail element.
httptest::Reply Fault(int code, const std::string& description) {
    return Soap(
        500, Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                      "<UPnPError xmlns=\"" +
                      std::string(kControlNs) + "\">" + Xml("errorCode", std::to_string(code)) +
                      Xml("errorDescription", description) + "</UPnPError></detail></s:Fault>"));
}

// The value of an attribute inside a start tag, or "" (and absent).
bool Attribute(const std::string& tag, const std::string& name, std::string* value) {
    // The blank in front keeps the name from matching the tail of a longer one. Only double quotes
    // right after '=' are recognised.
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return false;
    // Skips the blank, the '=' and the opening quote. In <s:Envelope xmlns:s="..." the match is at
    // 11 and the name has 7 characters, so the value starts at 21.
    const size_t start = at + name.size() + 3;
    const size_t end = tag.find('"', start);
    if (end == std::string::npos) return false;
    *value = tag.substr(start, end - start);
    return true;
}

} // namespace

// Returns the first argument of that name. The marker keeps an argument that was not sent apart
// from one sent empty, which gives "".
std::string Call::Arg(const std::string& name) const {
    for (const auto& [n, v] : args)
        if (n == name) return v;
    return "<absent>";
}

// Each entry holds the name, the inputs and the outputs. The order counts: Control compares inputs
// position by position and writes the outputs of the lookups in the order given. The table is
// static, so pointers to its entries stay valid.
const std::vector<ActionSpec>& Actions() {
    static const std::vector<ActionSpec> actions = {
        {"GetExternalIPAddress", {}, {"NewExternalIPAddress"}},
        {"GetSpecificPortMappingEntry",
         {"NewRemoteHost", "NewExternalPort", "NewProtocol"},
         {"NewInternalPort", "NewInternalClient", "NewEnabled", "NewPortMappingDescription",
          "NewLeaseDuration"}},
        {"GetGenericPortMappingEntry",
         {"NewPortMappingIndex"},
         {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
          "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"}},
        {"AddPortMapping",
         {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
          "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"},
         {}},
        {"DeletePortMapping", {"NewRemoteHost", "NewExternalPort", "NewProtocol"}, {}},
    };
    return actions;
}

// Binds to a port the system picks rather than the SSDP port. ssdpPort_ is set only when bind and
// getsockname both succeed, and the socket is made non-blocking so that Service can drain it and
// return.
IgdTestDevice::IgdTestDevice(Options o) : options(std::move(o)) {
    ssdp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    if (ssdp_ >= 0 && ::bind(ssdp_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(ssdp_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        fcntl(ssdp_, F_SETFL, O_NONBLOCK);
        ssdpPort_ = ntohs(a.sin_port);
    }
    // The responder keeps this, so the device has to stay at the same address while http_ can
    // still call it.
    http_.SetResponder([this](const httptest::Request& r) { return Answer(r); });
}

IgdTestDevice::~IgdTestDevice() {
    if (ssdp_ >= 0) ::close(ssdp_);
}

std::string IgdTestDevice::DescriptionUrl() const {
    return "http://127.0.0.1:" + std::to_string(HttpPort()) + "/rootDesc.xml";
}

// Only takes a note; whether the request is then refused is up to the caller, so one request can
// leave several entries.
void IgdTestDevice::Violation(const std::string& what) {
    violations.push_back(what);
}

// Sends to the port of the last search, so Service has to have taken one before. The target given
// becomes both ST and the tail of USN.
void IgdTestDevice::Announce(const std::string& target) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + DescriptionUrl() +
        "\r\nSERVER: Linux/5 UPnP/1.0 TestGateway/1\r\nST: " + target + "\r\nUSN: " + kUdn + "::" + target +
        "\r\n\r\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(lastSearcher_);
    ::sendto(ssdp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// Does one round without waiting: every search that has arrived, then the HTTP side. The test has
// to call it again until the client is done.
void IgdTestDevice::Service() {
    for (;;) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n =
            ::recvfrom(ssdp_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) break;
        const std::string raw(buffer, size_t(n));
        searches.push_back(raw);
        // Searches go into the same log as GET and control calls, so a test can check the order
        // across both protocols.
        calls.push_back({"SEARCH", {}});
        lastSearcher_ = ntohs(from.sin_port);
        // UDA 1.0: request line, then HOST, MAN, MX and ST in any case and
        // order, the message ended by an empty line.
        const std::string text = raw.substr(0, raw.find('\0'));
        // rfind with position 0 tests the start of the text. The text was cut at the first NUL, so
        // a terminator sent along does not spoil the check of the ending, while searches keeps the
        // bytes as they came.
        if (text.rfind("M-SEARCH * HTTP/1.1\r\n", 0) != 0) Violation("search: request line");
        if (text.size() < 4 || text.compare(text.size() - 4, 4, "\r\n\r\n") != 0) Violation("search: no end");
        std::map<std::string, std::string> headers;
        for (size_t at = text.find("\r\n") + 2; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            if (line.empty()) break;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) {
                Violation("search: header without ':'");
                continue;
            }
            headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
        }
        // Indexing the map gives "" for a header that was not sent, so a missing one is reported
        // just like a wrong one.
        if (headers["host"] != "239.255.255.250:1900") Violation("search: HOST");
        if (headers["man"] != "\"ssdp:discover\"") Violation("search: MAN");
        const std::string mx = headers["mx"];
        // The delay has to lie between 1 and 120; text that does not start with a number reads as
        // 0 and is reported.
        if (mx.empty() || std::strtol(mx.c_str(), nullptr, 10) < 1 ||
            std::strtol(mx.c_str(), nullptr, 10) > 120)
            Violation("search: MX");
        const std::string st = headers["st"];
        if (st != "ssdp:all" && st != "upnp:rootdevice" && st.rfind("urn:schemas-upnp-org:device:", 0) != 0)
            Violation("search: ST");
        // The answer goes out whatever the checks found, and it names the configured target, not
        // the one asked for.
        Announce(options.searchTarget);
    }
    http_.Service();
}

// Called by http_ for each complete request, since nothing is queued here. An unknown GET path is
// logged and gets a plain 404, while any other method or path counts as a violation too. Both
// control paths are accepted, whichever one the description named.
httptest::Reply IgdTestDevice::Answer(const httptest::Request& r) {
    if (r.method == "GET") {
        calls.push_back({"GET " + r.path, {}});
        if (r.path == "/rootDesc.xml") return httptest::Ok(Description(), "Content-Type: text/xml\r\n");
        if (r.path == "/WANIPCn.xml") return httptest::Ok(ServiceDescription(), "Content-Type: text/xml\r\n");
        return httptest::Ok("", "", 404);
    }
    if (r.method == "POST" && (r.path == kControlPath || r.path == "/abs/ctl")) return Control(r);
    Violation("unexpected " + r.method + " " + r.path);
    return httptest::Ok("", "", 405);
}

// Nests the connection service two device lists deep, below services of other types, so the client
// has to descend and choose by serviceType. The port is read at each call.
std::string IgdTestDevice::Description() const {
    const std::string base = "http://127.0.0.1:" + std::to_string(HttpPort());
    const std::string control = options.absoluteControlUrl ? base + "/abs/ctl" : std::string(kControlPath);
    // The control and SCPD paths are both strings and come in the opposite order to the elements
    // they fill, so swapped arguments would still compile.
    auto service = [](const std::string& type, const std::string& id, const std::string& scpd,
                      const std::string& ctl) {
        return "<service>" + Xml("serviceType", type) + Xml("serviceId", id) + Xml("controlURL", ctl) +
               Xml("eventSubURL", "/evt") + Xml("SCPDURL", scpd) + "</service>";
    };
    // URLBase is optional. Without it a client has to resolve the relative control path against
    // the address the description came from.
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
           Xml("specVersion", Xml("major", "1") + Xml("minor", "0")) +
           (options.urlBase ? Xml("URLBase", base) : "") + "<device>" +
           Xml("deviceType", "urn:schemas-upnp-org:device:InternetGatewayDevice:1") +
           Xml("friendlyName", "Test gateway") + Xml("manufacturer", "Maker") + Xml("modelName", "Model") +
           Xml("modelNumber", "1") + Xml("UDN", "uuid:root") + "<serviceList>" +
           service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "urn:upnp-org:serviceId:L3Forwarding1",
                   "/L3F.xml", "/ctl/L3F") +
           "</serviceList><deviceList><device>" +
           Xml("deviceType", "urn:schemas-upnp-org:device:WANDevice:1") + Xml("manufacturer", "Maker") +
           Xml("modelName", "WAN") + Xml("UDN", "uuid:wan") + "<serviceList>" +
           service("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1",
                   "urn:upnp-org:serviceId:WANCommonIFC1", "/WANCfg.xml", "/ctl/CmnIfCfg") +
           "</serviceList><deviceList><device>" +
           Xml("deviceType", "urn:schemas-upnp-org:device:WANConnectionDevice:1") +
           Xml("manufacturer", "Maker") + Xml("modelName", "Model") + Xml("modelNumber", "7") +
           Xml("UDN", kUdn) + "<serviceList>" +
           service(kServiceType, "urn:upnp-org:serviceId:WANIPConn1", "/WANIPCn.xml", control) +
           "</serviceList></device></deviceList></device></deviceList></device></root>\r\n";
}

// Builds the action list from Actions, so the client is told the same arguments in the same order
// that Control demands.
std::string IgdTestDevice::ServiceDescription() const {
    // Every argument in Actions needs an entry, as at throws for an unknown name, and every
    // variable named here has to be in the state table at the end.
    static const std::map<std::string, std::string> related = {
        {"NewRemoteHost", "RemoteHost"},
        {"NewExternalPort", "ExternalPort"},
        {"NewProtocol", "PortMappingProtocol"},
        {"NewInternalPort", "InternalPort"},
        {"NewInternalClient", "InternalClient"},
        {"NewEnabled", "PortMappingEnabled"},
        {"NewPortMappingDescription", "PortMappingDescription"},
        {"NewLeaseDuration", "PortMappingLeaseDuration"},
        {"NewExternalIPAddress", "ExternalIPAddress"},
        {"NewPortMappingIndex", "PortMappingNumberOfEntries"},
    };
    std::string list;
    for (const ActionSpec& a : Actions()) {
        std::string args;
        for (const std::string& n : a.in)
            args += "<argument>" + Xml("name", n) + Xml("direction", "in") +
                    Xml("relatedStateVariable", related.at(n)) + "</argument>";
        for (const std::string& n : a.out)
            args += "<argument>" + Xml("name", n) + Xml("direction", "out") +
                    Xml("relatedStateVariable", related.at(n)) + "</argument>";
        list += "<action>" + Xml("name", a.name) + Xml("argumentList", args) + "</action>";
    }
    auto variable = [](const std::string& name, const std::string& type) {
        return "<stateVariable sendEvents=\"no\">" + Xml("name", name) + Xml("dataType", type) +
               "</stateVariable>";
    };
    return "<?xml version=\"1.0\"?>\r\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">" +
           Xml("specVersion", Xml("major", "1") + Xml("minor", "0")) + Xml("actionList", list) +
           "<serviceStateTable>" + variable("RemoteHost", "string") + variable("ExternalPort", "ui2") +
           variable("PortMappingProtocol", "string") + variable("InternalPort", "ui2") +
           variable("InternalClient", "string") + variable("PortMappingEnabled", "boolean") +
           variable("PortMappingDescription", "string") + variable("PortMappingLeaseDuration", "ui4") +
           variable("ExternalIPAddress", "string") + variable("PortMappingNumberOfEntries", "ui2") +
           "</serviceStateTable></scpd>\r\n";
}

// Checks from the outside in: headers, envelope, action element, arguments, and only then touches
// mappings. Wrong headers and namespaces are noted and the call goes on; where the structure
// cannot be read, a fault ends it. Tags are matched as literal text, so the client has to use the
// prefixes s and u.
httptest::Reply IgdTestDevice::Control(const httptest::Request& r) {
    const std::string soapAction = r.Header("SOAPAction");
    const std::string type = r.Header("Content-Type");
    // Compared as a whole, including the case and the quotes around utf-8.
    if (type != "text/xml; charset=\"utf-8\"") Violation("control: CONTENT-TYPE " + type);
    // SOAPACTION: "<service type>#<action>" in double quotes.
    if (soapAction.size() < 2 || soapAction.front() != '"' || soapAction.back() != '"') {
        Violation("control: SOAPACTION not quoted");
        return Fault(401, "Invalid Action");
    }
    // "\"type#GetExternalIPAddress\"" splits into the namespace "type" and the action behind '#'.
    // Without '#' the action is empty, and no entry of Actions has that name.
    const std::string quoted = soapAction.substr(1, soapAction.size() - 2);
    const size_t hash = quoted.find('#');
    const std::string ns = quoted.substr(0, hash);
    const std::string action = hash == std::string::npos ? "" : quoted.substr(hash + 1);
    // QueryStateVariable belongs to the UPnP control namespace, not to the service, so the
    // expected namespace depends on it here and in the start tag below.
    const bool query = action == "QueryStateVariable";
    if (ns != (query ? kControlNs : kServiceType)) Violation("control: SOAPACTION namespace " + ns);

    // The envelope and its two namespaces.
    const std::string& body = r.body;
    const size_t open = body.find("<s:Envelope");
    // A failed search is passed on as npos, so the one test of close covers a missing tag and an
    // unended one.
    const size_t close = open == std::string::npos ? open : body.find('>', open);
    std::string value;
    if (close == std::string::npos) {
        Violation("control: no s:Envelope");
        return Fault(402, "Invalid Args");
    }
    const std::string tag = body.substr(open, close - open);
    if (!Attribute(tag, "xmlns:s", &value) || value != kEnvelopeNs) Violation("control: envelope namespace");
    if (!Attribute(tag, "s:encodingStyle", &value) || value != kEncodingNs)
        Violation("control: encodingStyle");
    const size_t bodyAt = body.find("<s:Body>", close);
    // The start tag has to match to the letter, with one blank and no further attributes.
    const std::string start = "<u:" + action + " xmlns:u=\"" + (query ? kControlNs : kServiceType) + "\">";
    const size_t actionAt = bodyAt == std::string::npos ? bodyAt : body.find(start, bodyAt);
    const size_t actionEnd = body.find("</u:" + action + ">");
    // The end tag is searched from the start of the body, so its place behind the start tag has to
    // be checked before the range between them is used.
    if (actionAt == std::string::npos || actionEnd == std::string::npos || actionEnd < actionAt ||
        body.find("</s:Body>", actionEnd) == std::string::npos ||
        body.find("</s:Envelope>", actionEnd) == std::string::npos) {
        Violation("control: body does not hold " + start);
        return Fault(401, "Invalid Action");
    }
    // The arguments, in order.
    Call call{action, {}};
    // For <NewEnabled>1</NewEnabled> at 0, '>' is at 11, the value at 12 and the closing tag at
    // 13; the next search starts at 13 + 10 + 3 = 26. Values are not decoded, so entities stay as
    // they were sent.
    for (size_t at = actionAt + start.size(); at < actionEnd;) {
        const size_t lt = body.find('<', at);
        if (lt == std::string::npos || lt >= actionEnd) break;
        const size_t gt = body.find('>', lt);
        const std::string name = body.substr(lt + 1, gt - lt - 1);
        const size_t end = body.find("</" + name + ">", gt);
        // A closing tag behind the end of the action belongs to something else, so it counts as
        // missing.
        if (end == std::string::npos || end > actionEnd) {
            Violation("control: argument " + name + " not closed");
            return Fault(402, "Invalid Args");
        }
        call.args.push_back({name, body.substr(gt + 1, end - gt - 1)});
        at = end + name.size() + 3;
    }
    // Logged before the arguments are checked, so a test also sees calls that are refused below;
    // those with unreadable structure returned earlier and are not in the log.
    calls.push_back(call);

    if (query) {
        if (call.args.size() != 1 || call.args[0].first != "u:varName") {
            Violation("control: QueryStateVariable takes u:varName");
            return Fault(402, "Invalid Args");
        }
        // Asking for another variable is a correct call, so it gets a fault but no violation.
        if (call.args[0].second != "ExternalIPAddress") return Fault(404, "Invalid Var");
        return Soap(200,
                    Envelope("<u:QueryStateVariableResponse xmlns:u=\"" + std::string(kControlNs) + "\">" +
                             Xml("return", options.externalAddress) + "</u:QueryStateVariableResponse>"));
    }
    const ActionSpec* spec = nullptr;
    // Points into the static table, so spec outlives the loop.
    for (const ActionSpec& a : Actions())
        if (action == a.name) spec = &a;
    if (spec == nullptr) {
        Violation("control: unknown action " + action);
        return Fault(401, "Invalid Action");
    }
    // The count is compared first, which keeps args[i] in range, and the loop stops at the first
    // misfit. The same arguments in another order are refused.
    bool good = call.args.size() == spec->in.size();
    for (size_t i = 0; good && i < spec->in.size(); ++i)
        good = call.args[i].first == spec->in[i] && ValidValue(spec->in[i], call.args[i].second);
    if (!good) {
        std::string got;
        for (const auto& [n, v] : call.args)
            got += " " + n + "=" + v;
        Violation("control: " + action + " arguments" + got);
        return Fault(402, "Invalid Args");
    }

    const std::string response = "<u:" + action + "Response xmlns:u=\"" + kServiceType + "\">";
    const std::string end = "</u:" + action + "Response>";
    // A mapping is known by port and protocol alone, as in "80/TCP"; the remote host plays no
    // part. For actions without these arguments the key is made up of markers and is not used.
    const std::string key = call.Arg("NewExternalPort") + "/" + call.Arg("NewProtocol");
    if (action == "GetExternalIPAddress")
        return Soap(200, Envelope(response + Xml("NewExternalIPAddress", options.externalAddress) + end));
    if (action == "GetSpecificPortMappingEntry") {
        auto it = mappings.find(key);
        if (it == mappings.end()) return Fault(714, "NoSuchEntryInArray");
        std::string out;
        // at throws if a name is lacking, so an entry must hold all outputs. AddPortMapping stores
        // its eight arguments, which cover the outputs of both lookups.
        for (const std::string& n : spec->out)
            out += Xml(n, it->second.at(n));
        return Soap(200, Envelope(response + out + end));
    }
    if (action == "GetGenericPortMappingEntry") {
        // The index counts from 0 in the order of the container, so with two mappings 0 and 1 are
        // answered and 2 gets the fault that ends a client's listing.
        const size_t index = std::strtoul(call.Arg("NewPortMappingIndex").c_str(), nullptr, 10);
        if (index >= mappings.size()) return Fault(713, "SpecifiedArrayIndexInvalid");
        auto it = mappings.begin();
        std::advance(it, long(index));
        std::string out;
        for (const std::string& n : spec->out)
            out += Xml(n, it->second.at(n));
        return Soap(200, Envelope(response + out + end));
    }
    if (action == "AddPortMapping") {
        // Refused before anything is stored, so a client that tries again with the duration "0"
        // starts from an unchanged table. With alwaysRefuse725 that second try fails as well.
        if (options.alwaysRefuse725 || (options.permanentLeasesOnly && call.Arg("NewLeaseDuration") != "0"))
            return Fault(725, "OnlyPermanentLeasesSupported");
        std::map<std::string, std::string> entry;
        for (const auto& [n, v] : call.args)
            entry[n] = v;
        // An existing mapping for the same port and protocol is replaced without a conflict error.
        mappings[key] = entry;
        return Soap(200, Envelope(response + end));
    }
    // DeletePortMapping
    if (mappings.erase(key) == 0) return Fault(714, "NoSuchEntryInArray");
    // Reached by elimination: the table lookup let only known names through, and the others
    // returned above. A new action in Actions needs its own branch before the erase, or it would
    // be handled as a delete.
    return Soap(200, Envelope(response + end));
}

} // namespace igdtest
