// The fake projector's reader of the uploaded chunks: KWPF frames holding JPEG pictures or
// MPEG-1 Layer II sound frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tools/fake-projector/KwpfCheck.h"

namespace {

using skv_fuzz::Check;
namespace fp = tavex::tools::fakeprojector;

}  // namespace

// Each frame is counted as its payload plus 36 bytes, so the total must stay within the chunk.
// Every input, even an empty one, must give at least one frame or one error. Mp2FrameLength runs
// on the same bytes and must return 0 or a length from 96 to 1729.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<fp::KwpfFrame> frames;
    std::vector<std::string> errors;
    fp::CheckKwpfChunk(data, size, frames, errors);
    std::size_t payload = 0;
    for (const fp::KwpfFrame& frame : frames) {
        Check(frame.fourcc == "jpeg" || frame.fourcc == "mp2 ", "a frame of an unknown kind");
        payload += frame.payload.size() + 36;
    }
    Check(payload <= size, "frames hold more than the chunk");
    Check(!errors.empty() || !frames.empty(), "a chunk with neither a frame nor a fault");

    const std::size_t length = fp::Mp2FrameLength(data, size);
    Check(length == 0 || (length >= 96 && length <= 1729),
          "a Layer II frame length outside the format's range");
    return 0;
}
