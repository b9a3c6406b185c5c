#pragma once

// What every benchmark does the same way: a step that cannot fail in a benchmark ends it,
// saying why.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/base/runtime_error.h"

namespace votarel {

template <typename T>
T orDie(Outcome<T> outcome, const char* what) {
    if (!outcome) {
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(outcome.error().messageText()));
        std::exit(1);
    }
    return std::move(outcome).value();
}

}  // namespace votarel
