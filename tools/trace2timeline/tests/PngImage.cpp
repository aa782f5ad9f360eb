#include "PngImage.h"

#include <string.h>
#include <zlib.h>

#include <cstdlib>

namespace trace2timeline_testing {

namespace {

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

bool ReadPng(const std::string& bytes, Image* image, std::string* error) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || memcmp(bytes.data(), kSignature, 8) != 0) {
        *error = "not a PNG";
        return false;
    }
    int channels = 0;
    std::string compressed;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) break;
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR") {
            image->width = static_cast<int>(BigEndian32(data, 0));
            image->height = static_cast<int>(BigEndian32(data, 4));
            const int depth = data[8];
            const int colorType = data[9];
            channels = colorType == 2 ? 3 : colorType == 6 ? 4 : 0;
            if (depth != 8 || channels == 0 || data[12] != 0) {
                *error = "not an 8-bit RGB(A) PNG without interlacing";
                return false;
            }
        } else if (type == "IDAT") {
            compressed += data;
        }
        at += 12 + length;
    }
    if (channels == 0 || image->width <= 0 || image->height <= 0) {
        *error = "no image header";
        return false;
    }
    const size_t stride = static_cast<size_t>(image->width) * channels;
    std::vector<uint8_t> raw((stride + 1) * image->height);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        rawSize != raw.size()) {
        *error = "the image data does not inflate to its size";
        return false;
    }
    std::vector<uint8_t> previous(stride, 0);
    std::vector<uint8_t> row(stride);
    image->rgb.clear();
    image->rgb.reserve(static_cast<size_t>(image->width) * image->height * 3);
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* line = raw.data() + y * (stride + 1);
        const int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<size_t>(channels) ? previous[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = Paeth(a, b, c);
                    break;
                default:
                    *error = "unknown row filter " + std::to_string(filter);
                    return false;
            }
            row[i] = static_cast<uint8_t>(line[1 + i] + predicted);
        }
        for (int x = 0; x < image->width; ++x) {
            image->rgb.insert(image->rgb.end(), row.begin() + x * channels,
                              row.begin() + x * channels + 3);
        }
        previous.swap(row);
        row.assign(stride, 0);
    }
    return true;
}

}  // namespace trace2timeline_testing
