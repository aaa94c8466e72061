#pragma once

#include <memory>

#include "platform/DnsServicePublisher.h"

namespace zovovazi {

// Publishes records through the Avahi daemon. Everything that talks to the daemon runs on a thread of its
// own, so publishing and withdrawing never wait for it. A daemon that is not running is not an error: the
// records are registered once it appears, and again whenever it restarts; a lost system bus is retried
// every few seconds. A name already taken is replaced by Avahi's alternative ("name #2"). Avahi has no
// peer-to-peer interfaces, so includePeerToPeer changes nothing here. Destroying the publisher ends the
// thread, after the call to the daemon it may be making, and withdraws every record it still announces;
// registrations that outlive it do nothing.
class AvahiDnsServicePublisher final : public DnsServicePublisher {
  public:
    AvahiDnsServicePublisher();
    ~AvahiDnsServicePublisher() override;

    AvahiDnsServicePublisher(const AvahiDnsServicePublisher&) = delete;
    AvahiDnsServicePublisher& operator=(const AvahiDnsServicePublisher&) = delete;

    std::unique_ptr<DnsServiceRegistration> publish(const DnsServiceRecord& record) override;

  private:
    class Session;
    std::shared_ptr<Session> session_;  // None when the event thread could not be set up.
};

}  // namespace zovovazi
