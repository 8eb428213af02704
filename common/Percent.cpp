#include "Percent.h"

#include <algorithm>
#include <cmath>

int ProgressPercent(int64_t done, int64_t total)
{
    if (total <= 0)
        return 0;
    const double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    // nearbyint rounds in the current mode, which is to nearest, halves to even.
    return static_cast<int>(std::clamp(std::nearbyint(percent), 0.0, 100.0));
}
