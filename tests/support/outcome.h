// What a command that may ask told its caller at the end: unset until the
// answer came, and told once only.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "app/questions.h"

namespace zorvex::test {

struct TOutcome {
    std::optional<bool> Done;
    TCommandDone Catch() {
        return [this](bool done) {
            EXPECT_FALSE(Done.has_value()) << "told twice";
            Done = done;
        };
    }
};

}  // namespace zorvex::test
