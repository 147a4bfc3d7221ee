#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/IProjector.h"

namespace tavex::pathwick::model {

// Addresses of one unicast search, asked front first.
class AddressQueue {
public:
    // A range holds at most this many addresses (a /16 network).
    static constexpr std::uint32_t kMaxRangeAddresses = 65536;

    enum class RangeStatus { eQueued, eCancelled, eRefused };

    // Queues every address from `first` to `last`, both included, in canonical dotted form.
    // An empty end queues the other one unchanged. Refused (nothing queued): an end that is
    // not a dotted IPv4 address, `last` below `first`, or more than kMaxRangeAddresses.
    // Stops early, keeping what is queued, once `cancel` is set.
    RangeStatus AddRange(const std::wstring& first, const std::wstring& last,
                         const std::atomic<bool>& cancel);
    // Queues the address of each record: a name-only record by its resolved name (skipped
    // when it does not resolve), any other record by its IP address when it has one.
    void AddProjectorList(const common::ProjectorList& list);

    // The front address, removed; an empty text when the queue is empty.
    std::wstring PopFront();
    std::size_t Size() const { return m_addresses.size(); }

private:
    std::deque<std::wstring> m_addresses;
};

// The address as a number; nothing when it is not a dotted IPv4 address.
std::optional<std::uint32_t> IPv4AddressValue(const std::wstring& address);
std::wstring IPv4AddressText(std::uint32_t value);

// False for addresses that are never probed: first octet 0, 127 or 224 and above, last
// octet 0 or 255.
bool IsUnicastHostAddress(const std::wstring& address);

}  // namespace tavex::pathwick::model
