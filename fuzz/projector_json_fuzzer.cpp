// The projector's JSON reply bodies and the Location value of a new projection job.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Projector.h"
#include "fuzz/FuzzSupport.h"
#include "model/projection/WinHTTP.h"

namespace {

using skv_fuzz::Check;
using tavex::pathwick::model::CWinHTTP;

// Accepts letters, digits, the unreserved and sub-delimiter marks, ':', '@', '%' and '/'. These
// are the only characters a job id may hold.
bool IsUriPathCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@%/").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    // The results are discarded; these calls only run each key's lookup over the body.
    for (const char* key : {"power_mode", "input_mode", "av_mute", "model_name"})
        CWinHTTP::GetJsonStringValue(body, key);
    const auto row = tavex::pathwick::common::FindDisplayResolution(
        CWinHTTP::GetJsonStringValue(body, "resolution"));
    // The resolution lookup must give both sides or neither, so a width of 0 goes with a height of
    // 0.
    Check((row.width == 0) == (row.height == 0), "a resolution with one side only");
    CWinHTTP::GetJsonErrorMessage(body);

    // The job id goes into a request line.
    const std::string id = CWinHTTP::ParseJobID(body);
    // An empty id is allowed. A non-empty id must start with '/'.
    Check(id.empty() || id.front() == '/', "a job id that does not start with '/'");
    Check(std::all_of(id.begin(), id.end(), IsUriPathCharacter),
          "a job id with a character outside a URI path");
    return 0;
}
