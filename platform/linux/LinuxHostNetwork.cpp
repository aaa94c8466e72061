/*
 * Answers questions about the host: its name, its IPv4 interface addresses and the interface of
 * its default route. The name comes from a file of assignments that AssignmentReader scans in one
 * pass, with the system's host name as the fallback. The route comes from a table that splitFields
 * cuts into columns and parseUnsigned turns into numbers. Each query reads its source anew and
 * keeps nothing, and a source that cannot be read leads to an empty result or the fallback, not to
 * an error.
 */
#include "platform/linux/LinuxHostNetwork.h"

#include <ifaddrs.h>
#include <limits.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

namespace zovovazi {

namespace {

// An empty file gives an empty string; only one that cannot be opened gives none.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads environment-style assignments (machine-info(5), os-release(5)): KEY=VALUE lines, "#" and ";" lines
// are comments. Values follow shell quoting: '...' is literal; in "..." a backslash escapes $ ` " \ and
// newline and is kept before anything else; outside quotes a backslash escapes any character and a
// backslash-newline continues the line. Blanks around an unquoted value are dropped. An assignment with an
// unterminated quote is ignored. The last assignment of the key wins.
class AssignmentReader {
  public:
    explicit AssignmentReader(std::string_view text) : text_(text) {}

    // Scans from position_ to the end of the text and never rewinds, so a reader serves one call;
    // computerName makes a new one for its lookup. For the text A=1, newline, A=2 the key A gives
    // 2.
    std::optional<std::string> valueOf(std::string_view key) {
        std::optional<std::string> result;
        while (position_ < text_.size()) {
            // The newline that ended the previous value or skipped line is still unread, as
            // readValue and skipLine both stop in front of it; it is passed here.
            skipWhile([](char c) { return isBlank(c) || c == '\n' || c == '\r'; });
            if (position_ >= text_.size()) {
                break;
            }
            const std::size_t nameStart = position_;
            skipWhile(isNameCharacter);
            const std::string_view name = text_.substr(nameStart, position_ - nameStart);
            // A "#" or ";" leaves the name empty, and "export A=1" fails at the blank after
            // "export", so both lines are dropped whole. The same goes for "A =1", because no
            // blank may stand before the "=".
            if (name.empty() || !consume('=')) {
                skipLine();  // A comment or a line that is not an assignment.
                continue;
            }
            // Values of other keys are parsed too, since a quoted value can span lines: text
            // inside it that looks like an assignment must not be taken for one.
            std::optional<std::string> value = readValue();
            if (value && name == key) {
                result = std::move(value);
            }
        }
        return result;
    }

  private:
    template <typename Predicate>
    void skipWhile(Predicate predicate) {
        while (position_ < text_.size() && predicate(text_[position_])) {
            ++position_;
        }
    }

    bool consume(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    void skipLine() {
        skipWhile([](char c) { return c != '\n'; });
    }

    // Reads up to the end of the line; none when a quote is left open (the rest of the text is then used up).
    std::optional<std::string> readValue() {
        skipWhile(isBlank);
        std::string value;
        std::size_t keptLength = 0;  // Length without the unquoted blanks at the end.
        while (position_ < text_.size() && text_[position_] != '\n') {
            const char c = text_[position_++];
            if (c == '\'') {
                const std::size_t end = text_.find('\'', position_);
                if (end == std::string_view::npos) {
                    position_ = text_.size();
                    return std::nullopt;
                }
                value.append(text_.substr(position_, end - position_));
                position_ = end + 1;
            } else if (c == '"') {
                if (!readDoubleQuoted(value)) {
                    return std::nullopt;
                }
            } else if (c == '\\') {
                // A backslash that is the very last character of the text has nothing to escape
                // and adds nothing.
                if (position_ < text_.size()) {
                    const char escaped = text_[position_++];
                    if (escaped != '\n') {
                        value.push_back(escaped);
                    }
                }
            } else {
                value.push_back(c);
                if (isBlank(c) || c == '\r') {
                    continue;
                }
            }
            // Bare blanks and carriage returns skip this step, so only they can be cut at the end.
            // With "a b" and two blanks after it, value grows to 5 characters while keptLength
            // stays 3, and the resize drops the last two. Blanks that were quoted or escaped count
            // as kept, and the carriage return of a CRLF line end goes.
            keptLength = value.size();
        }
        value.resize(keptLength);
        return value;
    }

    // Appends to value up to the closing quote, which it consumes; false means the text ran out
    // first, with position_ then at the end.
    bool readDoubleQuoted(std::string& value) {
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\' && position_ < text_.size()) {
                // The next character is only looked at. When it is not one that can be escaped,
                // the backslash is stored below and the character is read as ordinary text in the
                // next round.
                const char next = text_[position_];
                if (next == '\n') {
                    ++position_;
                    continue;
                }
                if (next == '$' || next == '`' || next == '"' || next == '\\') {
                    ++position_;
                    value.push_back(next);
                    continue;
                }
            }
            value.push_back(c);
        }
        return false;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

std::optional<std::string> hostName() {
    // The call is given one byte less than the zeroed buffer holds, so the last byte stays zero
    // and the name is terminated even if it was cut short.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') {
        return std::nullopt;
    }
    return std::string(buffer);
}

// The whole text must be the number: "12x" is refused because parsing ends before the x, and so
// are signs, blanks, a "0x" prefix and values too large for Number.
template <typename Number>
std::optional<Number> parseUnsigned(std::string_view text, int base) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The fields are views into the line, valid only while its characters stay unchanged. Runs of
// blanks count as one separator, so no field is empty.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (true) {
        position = line.find_first_not_of(" \t", position);
        if (position == std::string_view::npos) {
            return fields;
        }
        // The last field has no blank after it; the npos is clamped to the line's length, and the
        // next search then finds nothing and ends the loop.
        const std::size_t end = std::min(line.find_first_of(" \t", position), line.size());
        fields.push_back(line.substr(position, end - position));
        position = end;
    }
}

}  // namespace

std::optional<std::string> LinuxHostNetwork::computerName() const {
    if (const std::optional<std::string> contents = readFile(files_.machineInfo)) {
        std::optional<std::string> prettyName = AssignmentReader(*contents).valueOf("PRETTY_HOSTNAME");
        if (prettyName && !prettyName->empty()) {
            return prettyName;
        }
    }
    return hostName();
}

std::vector<InterfaceAddress> LinuxHostNetwork::ipv4InterfaceAddresses() const {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    // Frees the list on every way out, including an exception while the vector grows.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs reports interfaces without an address with a null ifa_addr, so that test must
        // come before the family is read. An interface with several IPv4 addresses has an entry
        // for each.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr || entry->ifa_name[0] == '\0' ||
            entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST formats the address as digits, without a name lookup that could wait on
        // the network.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            addresses.push_back({entry->ifa_name, host});
        }
    }
    return addresses;
}

std::string LinuxHostNetwork::defaultRouteInterface() const {
    std::ifstream in(files_.routeTable);
    std::string line;
    if (!std::getline(in, line)) {
        return {};
    }
    // The header names the columns: Iface, Destination, Gateway, Flags, RefCnt, Use, Metric, Mask, ...
    const std::vector<std::string_view> header = splitFields(line);
    // A missing name gives header.size(), one past the last index, which the size check below
    // turns into an empty result.
    const auto column = [&header](std::string_view name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t iface = column("Iface");
    const std::size_t destination = column("Destination");
    const std::size_t flags = column("Flags");
    const std::size_t metric = column("Metric");
    const std::size_t mask = column("Mask");
    // The number of fields a row must have for all five indexes to be valid. With the columns in
    // the order above, Mask has index 7 and 8 fields are needed. This is settled before the loop
    // because header's views point into line, which the loop overwrites.
    const std::size_t needed = std::max({iface, destination, flags, metric, mask}) + 1;
    if (needed > header.size()) {
        return {};
    }

    std::string best;
    std::uint32_t bestMetric = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() < needed) {
            continue;
        }
        // The table writes destination, mask and flags in hexadecimal but the metric in decimal.
        const auto routeDestination = parseUnsigned<std::uint32_t>(fields[destination], 16);
        const auto routeMask = parseUnsigned<std::uint32_t>(fields[mask], 16);
        const auto routeFlags = parseUnsigned<std::uint32_t>(fields[flags], 16);
        const auto routeMetric = parseUnsigned<std::uint32_t>(fields[metric], 10);
        if (!routeDestination || !routeMask || !routeFlags || !routeMetric || *routeDestination != 0 ||
            *routeMask != 0 || (*routeFlags & RTF_UP) == 0 || (*routeFlags & RTF_REJECT) != 0) {
            continue;
        }
        if (best.empty() || *routeMetric < bestMetric) {
            // Copied, since the field is a view into line and the next getline replaces its
            // contents.
            best = std::string(fields[iface]);
            bestMetric = *routeMetric;
        }
    }
    return best;
}

}  // namespace zovovazi
