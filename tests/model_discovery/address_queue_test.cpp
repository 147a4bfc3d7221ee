/*
 * Tests AddressQueue, which expands IPv4 ranges and projector lists into a FIFO of address strings
 * that are then drained with PopFront. Each table case uses a fresh queue, so no state is shared
 * between cases. The tests also cover IsUnicastHostAddress, the filter that skips addresses which
 * are never probed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/Projector.h"
#include "model/discovery/AddressQueue.h"

namespace tavex::pathwick::model {
namespace {

using Status = AddressQueue::RangeStatus;

// Pops until Size() is 0, which gives the queue's contents in FIFO order.
std::vector<std::wstring> Drain(AddressQueue& queue) {
    std::vector<std::wstring> addresses;
    while (queue.Size() > 0)
        addresses.push_back(queue.PopFront());
    return addresses;
}

struct RangeCase {
    std::wstring first;
    std::wstring last;
    Status status;
    std::vector<std::wstring> addresses;
};

TEST(AddressQueueTest, RangeExpansion) {
    const std::vector<RangeCase> cases = {
        {L"192.168.0.1",
         L"192.168.0.3",
         Status::eQueued,
         {L"192.168.0.1", L"192.168.0.2", L"192.168.0.3"}},
        {L"192.168.0.250",
         L"192.168.1.5",
         Status::eQueued,
         {L"192.168.0.250", L"192.168.0.251", L"192.168.0.252", L"192.168.0.253", L"192.168.0.254",
          L"192.168.0.255", L"192.168.1.0", L"192.168.1.1", L"192.168.1.2", L"192.168.1.3",
          L"192.168.1.4", L"192.168.1.5"}},
        {L"192.168.0.7", L"192.168.0.7", Status::eQueued, {L"192.168.0.7"}},
        // Leading zeros are decimal and the end is reached numerically.
        {L"192.168.0.010",
         L"192.168.0.12",
         Status::eQueued,
         {L"192.168.0.10", L"192.168.0.11", L"192.168.0.12"}},
        {L"192.168.0.5", L"192.168.000.005", Status::eQueued, {L"192.168.0.5"}},
        // The top of the address space ends the range, it does not wrap.
        {L"255.255.255.254",
         L"255.255.255.255",
         Status::eQueued,
         {L"255.255.255.254", L"255.255.255.255"}},
        // An empty end: the other one unchanged, even an empty one.
        {L"", L"192.168.0.3", Status::eQueued, {L"192.168.0.3"}},
        {L"192.168.0.3", L"", Status::eQueued, {L"192.168.0.3"}},
        {L"", L"", Status::eQueued, {L""}},
        // Refused, nothing queued.
        {L"192.168.0.9", L"192.168.0.1", Status::eRefused, {}},
        {L"10.0.0.0", L"10.1.0.0", Status::eRefused, {}},
        {L"projector", L"192.168.0.3", Status::eRefused, {}},
        {L"192.168.0.1", L"192.168.0.256", Status::eRefused, {}},
    };
    // With the cancel flag never set, each case runs to completion.
    const std::atomic<bool> cancel{false};
    for (const RangeCase& c : cases) {
        // The trace narrows each wide character by plain copy, which is enough for the ASCII
        // inputs in this table.
        SCOPED_TRACE(std::string(c.first.begin(), c.first.end()) + " - " +
                     std::string(c.last.begin(), c.last.end()));
        AddressQueue queue;
        EXPECT_EQ(queue.AddRange(c.first, c.last, cancel), c.status);
        EXPECT_EQ(Drain(queue), c.addresses);
    }
}

TEST(AddressQueueTest, LargestRangeIsASlash16) {
    const std::atomic<bool> cancel{false};
    AddressQueue queue;
    ASSERT_EQ(queue.AddRange(L"10.0.0.0", L"10.0.255.255", cancel), Status::eQueued);
    ASSERT_EQ(queue.Size(), AddressQueue::kMaxRangeAddresses);
    EXPECT_EQ(queue.PopFront(), L"10.0.0.0");
    std::wstring last;
    while (queue.Size() > 0)
        last = queue.PopFront();
    EXPECT_EQ(last, L"10.0.255.255");
    // PopFront on an empty queue is expected to return an empty string rather than fail.
    EXPECT_EQ(queue.PopFront(), L"");
}

TEST(AddressQueueTest, CancelStopsTheExpansion) {
    // The flag is already set before the call, so the expected result is eCancelled with nothing
    // queued, not a partial range.
    const std::atomic<bool> cancel{true};
    AddressQueue queue;
    EXPECT_EQ(queue.AddRange(L"10.0.0.0", L"10.0.255.255", cancel), Status::eCancelled);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(AddressQueueTest, ListQueuesAddressesAndResolvedNames) {
    common::CScopedProjectorList list;
    auto add = [&](const std::wstring& code, const std::wstring& name, const std::wstring& ip) {
        common::IProjector* projector = common::CProjector::CreateProjector();
        projector->SetCode(code);
        projector->SetName(name);
        projector->SetIPAddress(ip);
        list.get().push_back(projector);
    };
    add(L"", L"", L"192.168.0.20");
    add(L"1234", L"", L"");              // ID code alone: skipped
    add(L"", L"localhost", L"");         // name only: resolved
    add(L"5678", L"Hall", L"10.1.2.3");  // asked by its address
    add(L"", L"", L"192.168.0.20");      // duplicates stay
    // The null entry sits at the end of the list and is expected to add nothing.
    list.get().push_back(nullptr);
    AddressQueue queue;
    queue.AddProjectorList(list.get());
    EXPECT_EQ(Drain(queue), (std::vector<std::wstring>{L"192.168.0.20", L"127.0.0.1", L"10.1.2.3",
                                                       L"192.168.0.20"}));
}

TEST(IsUnicastHostAddressTest, SkipsAddressesThatAreNeverProbed) {
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"192.168.0.1", true},
        {L"1.0.0.1", true},
        {L"223.255.255.254", true},
        {L"0.1.2.3", false},
        {L"127.0.0.1", false},
        {L"224.0.0.1", false},
        {L"255.255.255.254", false},
        {L"192.168.0.0", false},
        {L"192.168.0.255", false},
        {L"10.0.255.1", true},
        {L"", false},
    };
    for (const auto& [address, usable] : cases) {
        EXPECT_EQ(IsUnicastHostAddress(address), usable)
            << std::string(address.begin(), address.end());
    }
}

}  // namespace
}  // namespace tavex::pathwick::model
