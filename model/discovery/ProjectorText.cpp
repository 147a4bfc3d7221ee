#include "model/discovery/ProjectorText.h"

namespace tavex::pathwick::model {

namespace {

bool IsControlOrFormatChar(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::wstring ProjectorDisplayText(std::wstring text, std::size_t maxChars) {
    std::erase_if(text, IsControlOrFormatChar);
    if (text.size() > maxChars) {
        text.resize(maxChars);
    }
    return text;
}

}  // namespace tavex::pathwick::model
