#pragma once
// The progress bars' share of the work done.
#include <cstdint>

// The share of done in total, in whole percent, rounded half to even; 0 while
// the total is 0 or less (nothing to measure against), never above 100.
int ProgressPercent(int64_t done, int64_t total);
