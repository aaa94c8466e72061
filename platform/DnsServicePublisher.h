#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi {

// One DNS-SD service instance to announce on the local network. Domain and type are written in their fully
// qualified form with the trailing dot ("local.", "_zovovazi._udp."); an empty domain is the default one.
struct DnsServiceRecord {
    std::string domain;
    std::string type;
    std::string name;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // key, value bytes, in order
    // Whether to announce on peer-to-peer interfaces as well, where the system has such interfaces.
    bool includePeerToPeer = false;
};

// A published record; destroying it withdraws the record.
class DnsServiceRegistration {
  public:
    virtual ~DnsServiceRegistration() = default;
};

// Announces records through the system's DNS-SD responder. Publication is asynchronous and its outcome is
// not reported: a record that cannot be published simply does not appear, and a name taken by another
// record is replaced by the responder's usual alternative. Main thread only.
class DnsServicePublisher {
  public:
    virtual ~DnsServicePublisher() = default;
    virtual std::unique_ptr<DnsServiceRegistration> publish(const DnsServiceRecord& record) = 0;
};

}  // namespace zovovazi
