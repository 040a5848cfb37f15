#pragma once

#include <cmath>
#include <limits>

namespace qv
{
/** Equal within rounding: the difference is at most the smallest normal value or at most the
    larger magnitude times the type's epsilon. Values that are not finite must match exactly. */
template <typename Type>
bool approximatelyEqual (Type a, Type b) noexcept
{
    if (!std::isfinite (a) || !std::isfinite (b))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<Type>::min()
        || diff <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<Type>::epsilon();
}
} // namespace qv
