// The conditions the camera-model functions assert in a debug build (they
// test nothing in a release build): a rotation increment inside the closed
// unit ball, a depth other than zero, and a result that overlaps no input.
#pragma once

#include "src/ProjectionDerivatives/PoseRotation.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Kyr::ProjectionDerivatives::detail {

// 1 - |v|^2 evaluates to 0 or more (summed in the model's order).
template <class T>
bool insideUnitBall(const T* v)
{
    return !(incrementRadicand(v) < T(0.0));
}

template <class T>
struct Span {
    const T* data;
    std::size_t size;
};

// No element of `result` (n scalars) lies in one of the inputs. Inputs may
// overlap each other.
template <class T>
bool apartFromInputs(const T* result, std::size_t n, std::initializer_list<Span<T>> inputs)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(result);
    const auto end = begin + n * sizeof(T);
    for (const Span<T>& in : inputs) {
        const auto inBegin = reinterpret_cast<std::uintptr_t>(in.data);
        const auto inEnd = inBegin + in.size * sizeof(T);
        if (inBegin < end && begin < inEnd) return false;
    }
    return true;
}

} // namespace Kyr::ProjectionDerivatives::detail
