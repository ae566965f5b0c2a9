// Work on many files at once: one task per item, on up to as many threads as asked.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>

// Calls work(i) for every i below count, from up to threads threads (this one
// among them), each i once, taken in rising order; returns when all are done.
// work must not throw.
void ForEachAtOnce(size_t count, unsigned threads, const std::function<void(size_t)>& work);
