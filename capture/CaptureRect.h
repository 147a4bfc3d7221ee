#pragma once

#include <cstdint>

// A rectangle of a captured image, origin at the top-left corner. Inclusive: right and
// bottom are the last column and row that belong to it.
struct CaptureRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left + 1; }
    int32_t Height() const { return bottom - top + 1; }
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};
