#pragma once

#include <cstddef>
#include <span>

// Skyvane's pictures, drawn by the generator in this folder at build time.
namespace tavex::resources {

enum class ImageKind { ePng, eGif, eBitmap, eIcon };

struct ImageResource {
    ImageKind kind;
    int id;
    int width;
    int height;
    const unsigned char* data;  // PNG bytes (GIF bytes for eGif)
    std::size_t size;
};

// The picture of that kind and id; null when there is none.
const ImageResource* FindImageResource(ImageKind kind, int id);
std::span<const ImageResource> AllImageResources();

}  // namespace tavex::resources
