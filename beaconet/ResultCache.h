#pragma once

#include "beaconet/Beaconet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace beaconet {

// The last result of each query that hands out library-owned data. A new result of the same
// query frees the previous one; Clear() frees them all.
struct ResultCache {
    enum TextSlot { kName, kInf1, kInf2, kInfo, kTextSlots };

    std::unique_ptr<PJLInputPair[]> inputs;
    std::unique_ptr<PJLLampPair[]> lamps;
    std::unique_ptr<int32_t[]> errors;
    std::array<std::unique_ptr<char[]>, kTextSlots> texts;

    void Clear() {
        inputs.reset();
        lamps.reset();
        errors.reset();
        for (auto& text : texts) {
            text.reset();
        }
    }
};

// Replaces `slot` by a zero-filled array of `count` elements; null when out of memory.
template <typename T>
T* Replace(std::unique_ptr<T[]>& slot, std::size_t count) {
    slot.reset();
    slot.reset(new (std::nothrow) T[count]());
    return slot.get();
}

}  // namespace beaconet
