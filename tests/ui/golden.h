#pragma once
// Exact comparison of a picture with its golden in tests/ui/golden; with
// TAVRO_UPDATE_GOLDENS=1 the picture becomes the golden. A differing picture is written
// beside the test's temporary files for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/image.h"

namespace tavro::test {

inline void check_golden(const RgbaImage& img, const std::string& name) {
    const std::string path = std::string(TAVRO_TEST_SOURCE_DIR) + "/golden/" + name;
    if (std::getenv("TAVRO_UPDATE_GOLDENS")) {
        ASSERT_TRUE(write_png(path, img));
        return;
    }
    auto golden = read_png(path);
    ASSERT_TRUE(golden) << golden.error();
    ASSERT_EQ(golden->width, img.width);
    ASSERT_EQ(golden->height, img.height);
    std::size_t diff = 0;
    for (std::size_t k = 0; k < img.pixels.size(); ++k) diff += img.pixels[k] != golden->pixels[k];
    if (diff) (void)write_png(std::string(::testing::TempDir()) + "/actual_" + name, img);
    EXPECT_EQ(diff, 0u) << name << " differs; actual written to " << ::testing::TempDir();
}

}  // namespace tavro::test
