/*
 * Turns search targets into a queue of dotted IPv4 address texts for a unicast search. A range is
 * expanded one address at a time through its 32-bit value. A projector list adds each record's
 * resolved or stored address. Addresses leave front first through PopFront, and
 * IsUnicastHostAddress screens addresses by their first and last octets.
 */
#include "model/discovery/AddressQueue.h"

#include "common/util/SystemUtility.h"
#include "model/discovery/SnmpMib.h"

namespace tavex::pathwick::model {

namespace {

// The decimal number at the start of the text (0 when there is none), capped above 255.
int ParseOctet(const std::wstring& text) {
    int value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + (c - L'0');
        // Capping here keeps value from overflowing on long digit runs: "300" reaches 300 and
        // gives 256, so every out-of-range octet reads as the same value above 255.
        if (value > 255)
            return 256;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> IPv4AddressValue(const std::wstring& address) {
    if (!IsValidIPv4Address(address))
        return std::nullopt;
    std::uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = address.find(L'.', start);
        value = (value << 8) |
                static_cast<std::uint32_t>(ParseOctet(address.substr(start, dot - start)));
        start = dot + 1;
    }
    return value;
}

std::wstring IPv4AddressText(std::uint32_t value) {
    return std::to_wstring(value >> 24) + L'.' + std::to_wstring((value >> 16) & 0xFF) + L'.' +
           std::to_wstring((value >> 8) & 0xFF) + L'.' + std::to_wstring(value & 0xFF);
}

AddressQueue::RangeStatus AddressQueue::AddRange(const std::wstring& first,
                                                 const std::wstring& last,
                                                 const std::atomic<bool>& cancel) {
    if (first.empty() || last.empty()) {
        m_addresses.push_back(first.empty() ? last : first);
        return RangeStatus::eQueued;
    }
    const std::optional<std::uint32_t> from = IPv4AddressValue(first);
    const std::optional<std::uint32_t> to = IPv4AddressValue(last);
    if (!from || !to || *to < *from || *to - *from >= kMaxRangeAddresses) {
        return RangeStatus::eRefused;
    }
    for (std::uint64_t value = *from; value <= *to; ++value) {
        // Checked before each address; addresses already pushed stay queued.
        if (cancel.load())
            return RangeStatus::eCancelled;
        m_addresses.push_back(IPv4AddressText(static_cast<std::uint32_t>(value)));
    }
    return RangeStatus::eQueued;
}

void AddressQueue::AddProjectorList(const common::ProjectorList& list) {
    for (const common::IProjector* projector : list) {
        if (projector == nullptr)
            continue;
        if (projector->IsNameOnly()) {
            const std::wstring address = tavex::common::ResolveHostToIPv4(projector->GetName());
            if (!address.empty())
                m_addresses.push_back(address);
        } else if (!projector->IsIPAddressEmpty()) {
            m_addresses.push_back(projector->GetIPAddress());
        }
    }
}

std::wstring AddressQueue::PopFront() {
    if (m_addresses.empty())
        return std::wstring();
    std::wstring address = std::move(m_addresses.front());
    m_addresses.pop_front();
    return address;
}

bool IsUnicastHostAddress(const std::wstring& address) {
    const int first = ParseOctet(address);
    const std::size_t lastDot = address.rfind(L'.');
    // Without a dot, the whole text is read as the last octet as well.
    const int last =
        ParseOctet(lastDot == std::wstring::npos ? address : address.substr(lastDot + 1));
    return first != 0 && first != 127 && first < 224 && last != 0 && last != 255;
}

}  // namespace tavex::pathwick::model
