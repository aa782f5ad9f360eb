// Reads the pixels of an 8-bit RGB or RGBA PNG (what a browser's screenshot is), so a test can
// look at what was drawn.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace trace2timeline_testing {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row
};

// False, with the reason in |error|, for anything but a non-interlaced 8-bit RGB(A) PNG.
bool ReadPng(const std::string& bytes, Image* image, std::string* error);

}  // namespace trace2timeline_testing
