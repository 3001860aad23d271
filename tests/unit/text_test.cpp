#include <gtest/gtest.h>

#include "launcher/text.h"

TEST(Placeholder, Builds) { SUCCEED(); }
