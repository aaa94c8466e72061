#include "platform/linux/AvahiDnsServicePublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace zovovazi {

namespace {

// How long to wait before connecting again when the system bus cannot be reached. A restart of the Avahi
// daemon alone reconnects at once.
constexpr unsigned kBusRetryMilliseconds = 2000;

// Avahi takes domains and types without the trailing dot of their fully qualified form.
std::string withoutTrailingDot(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    return std::string(name);
}

}  // namespace

// The connection to the daemon and the records it announces. The entries, the client and the entry groups
// belong to the Avahi event thread; the main thread hands over additions and removals through a queue and
// an eventfd, and never takes the event loop's lock, which the event thread holds while it waits for the
// daemon.
class AvahiDnsServicePublisher::Session {
  public:
    static std::shared_ptr<Session> create();
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::uint64_t add(const DnsServiceRecord& record);
    void remove(std::uint64_t id);

    // Withdraws its record when destroyed, unless the session has ended (which withdrew everything).
    class Registration final : public DnsServiceRegistration {
      public:
        Registration(std::weak_ptr<Session> session, std::uint64_t id)
            : session_(std::move(session)), id_(id) {}
        ~Registration() override {
            if (const std::shared_ptr<Session> session = session_.lock()) {
                session->remove(id_);
            }
        }

      private:
        std::weak_ptr<Session> session_;
        std::uint64_t id_;
    };

  private:
    struct Entry {
        Session* session = nullptr;
        std::string name;  // The record's name, or the alternative chosen after a conflict.
        std::string type;
        std::string domain;
        std::uint16_t port = 0;
        std::vector<std::pair<std::string, std::string>> txt;
        AvahiEntryGroup* group = nullptr;
    };
    // An addition when the record is set, a removal otherwise.
    struct Command {
        std::uint64_t id = 0;
        std::optional<DnsServiceRecord> record;
    };

    Session() = default;
    void submit(Command command);

    static void onWake(AvahiWatch* watch, int fd, AvahiWatchEvent event, void* userdata);
    static void onReconnect(AvahiTimeout* timeout, void* userdata);
    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata);
    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);

    void applyCommands();
    void connect();
    void scheduleReconnect(unsigned delayMilliseconds);
    void registerEntry(Entry& entry);
    void resetGroups();
    void freeGroups();

    AvahiThreadedPoll* poll_ = nullptr;
    const AvahiPoll* api_ = nullptr;
    int wakeFd_ = -1;
    AvahiWatch* wakeWatch_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    bool threadStarted_ = false;

    // Event thread only.
    AvahiClient* client_ = nullptr;
    std::map<std::uint64_t, Entry> entries_;

    std::mutex mutex_;
    std::vector<Command> commands_;  // Guarded by mutex_.

    std::uint64_t nextId_ = 1;  // Main thread only.
};

std::shared_ptr<AvahiDnsServicePublisher::Session> AvahiDnsServicePublisher::Session::create() {
    std::shared_ptr<Session> session(new Session);
    session->poll_ = avahi_threaded_poll_new();
    if (session->poll_ == nullptr) {
        return nullptr;
    }
    session->api_ = avahi_threaded_poll_get(session->poll_);
    session->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->wakeFd_ < 0) {
        return nullptr;
    }
    session->wakeWatch_ = session->api_->watch_new(session->api_, session->wakeFd_, AVAHI_WATCH_IN,
                                                   &Session::onWake, session.get());
    // The first connection is made on the event thread as well, through the reconnection timer.
    session->reconnect_ =
        session->api_->timeout_new(session->api_, nullptr, &Session::onReconnect, session.get());
    if (session->wakeWatch_ == nullptr || session->reconnect_ == nullptr) {
        return nullptr;
    }
    session->scheduleReconnect(0);
    if (avahi_threaded_poll_start(session->poll_) < 0) {
        return nullptr;
    }
    session->threadStarted_ = true;
    return session;
}

AvahiDnsServicePublisher::Session::~Session() {
    if (threadStarted_) {
        avahi_threaded_poll_stop(poll_);
    }
    // The event thread has ended: this thread now owns the client and the groups. Freeing a group while the
    // daemon is connected withdraws its record; without a daemon there is nothing left to withdraw.
    freeGroups();
    if (client_ != nullptr) {
        avahi_client_free(client_);
    }
    if (reconnect_ != nullptr) {
        api_->timeout_free(reconnect_);
    }
    if (wakeWatch_ != nullptr) {
        api_->watch_free(wakeWatch_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
    if (poll_ != nullptr) {
        avahi_threaded_poll_free(poll_);
    }
}

std::uint64_t AvahiDnsServicePublisher::Session::add(const DnsServiceRecord& record) {
    const std::uint64_t id = nextId_++;
    submit({id, record});
    return id;
}

void AvahiDnsServicePublisher::Session::remove(std::uint64_t id) {
    submit({id, std::nullopt});
}

void AvahiDnsServicePublisher::Session::submit(Command command) {
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // The counter cannot overflow in practice; a failed write would only mean that a wake-up is pending.
    ::eventfd_write(wakeFd_, 1);
}

void AvahiDnsServicePublisher::Session::onWake(AvahiWatch*, int fd, AvahiWatchEvent, void* userdata) {
    eventfd_t count = 0;
    ::eventfd_read(fd, &count);
    static_cast<Session*>(userdata)->applyCommands();
}

void AvahiDnsServicePublisher::Session::applyCommands() {
    std::vector<Command> commands;
    {
        const std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (Command& command : commands) {
        if (command.record) {
            DnsServiceRecord& record = *command.record;
            Entry& entry = entries_[command.id];
            entry = {this,
                     std::move(record.name),
                     withoutTrailingDot(record.type),
                     withoutTrailingDot(record.domain),
                     record.port,
                     std::move(record.txt),
                     nullptr};
            registerEntry(entry);
        } else if (const auto found = entries_.find(command.id); found != entries_.end()) {
            if (found->second.group != nullptr) {
                avahi_entry_group_free(found->second.group);
            }
            entries_.erase(found);
        }
    }
}

void AvahiDnsServicePublisher::Session::scheduleReconnect(unsigned delayMilliseconds) {
    timeval due{};
    avahi_elapse_time(&due, delayMilliseconds, 0);
    api_->timeout_update(reconnect_, &due);
}

void AvahiDnsServicePublisher::Session::onReconnect(AvahiTimeout*, void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    session->api_->timeout_update(session->reconnect_, nullptr);
    session->freeGroups();
    if (session->client_ != nullptr) {
        avahi_client_free(session->client_);
        session->client_ = nullptr;
    }
    session->connect();
}

void AvahiDnsServicePublisher::Session::connect() {
    // With AVAHI_CLIENT_NO_FAIL a missing daemon still gives a client, which waits for the daemon; only an
    // unreachable system bus fails here.
    int error = 0;
    AvahiClient* client = avahi_client_new(api_, AVAHI_CLIENT_NO_FAIL, &Session::onClientState, this, &error);
    client_ = client;
    if (client == nullptr) {
        scheduleReconnect(kBusRetryMilliseconds);
    }
}

void AvahiDnsServicePublisher::Session::onClientState(AvahiClient* client, AvahiClientState state,
                                                      void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    // The first call comes from inside avahi_client_new, before it has returned the client.
    session->client_ = client;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            for (auto& [id, entry] : session->entries_) {
                session->registerEntry(entry);
            }
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The host name is being established again; the records return once it is.
            session->resetGroups();
            break;
        case AVAHI_CLIENT_FAILURE:
            // Disconnected from the daemon or the bus. The client is replaced outside its own callback.
            session->scheduleReconnect(0);
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
    }
}

void AvahiDnsServicePublisher::Session::onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state,
                                                     void* userdata) {
    auto& entry = *static_cast<Entry*>(userdata);
    // The first call comes from inside avahi_entry_group_new, before it has returned the group.
    entry.group = group;
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Another host announces the name: Avahi has withdrawn ours, and it returns under the next
        // alternative.
        char* alternative = avahi_alternative_service_name(entry.name.c_str());
        if (alternative != nullptr) {
            entry.name = alternative;
            avahi_free(alternative);
            entry.session->registerEntry(entry);
        }
    }
}

void AvahiDnsServicePublisher::Session::registerEntry(Entry& entry) {
    if (client_ == nullptr || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) {
        return;  // Registered when the client is running.
    }
    if (entry.group == nullptr) {
        entry.group = avahi_entry_group_new(client_, &Session::onGroupState, &entry);
        if (entry.group == nullptr) {
            return;
        }
    } else {
        avahi_entry_group_reset(entry.group);
    }
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : entry.txt) {
        txt = avahi_string_list_add_pair_arbitrary(
            txt, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }
    const char* domain = entry.domain.empty() ? nullptr : entry.domain.c_str();
    int result = AVAHI_OK;
    while (true) {
        result = avahi_entry_group_add_service_strlst(entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0), entry.name.c_str(),
                                                      entry.type.c_str(), domain, nullptr, entry.port, txt);
        if (result != AVAHI_ERR_COLLISION) {
            break;
        }
        // A record of this host already has the name.
        char* alternative = avahi_alternative_service_name(entry.name.c_str());
        if (alternative == nullptr) {
            break;
        }
        entry.name = alternative;
        avahi_free(alternative);
    }
    avahi_string_list_free(txt);
    if (result == AVAHI_OK) {
        avahi_entry_group_commit(entry.group);
    }
}

void AvahiDnsServicePublisher::Session::resetGroups() {
    for (auto& [id, entry] : entries_) {
        if (entry.group != nullptr) {
            avahi_entry_group_reset(entry.group);
        }
    }
}

void AvahiDnsServicePublisher::Session::freeGroups() {
    for (auto& [id, entry] : entries_) {
        if (entry.group != nullptr) {
            avahi_entry_group_free(entry.group);
            entry.group = nullptr;
        }
    }
}

AvahiDnsServicePublisher::AvahiDnsServicePublisher() : session_(Session::create()) {}

AvahiDnsServicePublisher::~AvahiDnsServicePublisher() = default;

std::unique_ptr<DnsServiceRegistration> AvahiDnsServicePublisher::publish(const DnsServiceRecord& record) {
    if (session_ == nullptr) {
        return std::make_unique<Session::Registration>(std::weak_ptr<Session>(), 0);
    }
    return std::make_unique<Session::Registration>(session_, session_->add(record));
}

}  // namespace zovovazi
