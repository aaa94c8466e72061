#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi {

struct DnsServiceRecord {
    std::string domain;
    std::string type;
    std::string name;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // key, value bytes, in order
    bool includePeerToPeer = false;
};

// A published record; destroying it withdraws the record.
class DnsServiceRegistration {
  public:
    virtual ~DnsServiceRegistration() = default;
};

class DnsServicePublisher {
  public:
    virtual ~DnsServicePublisher() = default;
    virtual std::unique_ptr<DnsServiceRegistration> publish(const DnsServiceRecord& record) = 0;
};

}  // namespace zovovazi
