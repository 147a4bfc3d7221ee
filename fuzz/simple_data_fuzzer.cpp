// The JSON key/value file: what loads saves back to the same object, and saving again
// changes nothing; values set by key read back after a save and a load.
#include <fuzzer/FuzzedDataProvider.h>
#include <picojson.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/util/SimpleData.h"
#include "fuzz/FuzzSupport.h"

namespace {

using skv_fuzz::Check;
using tavex::common::CSimpleDataImpl;

// The file's object as the parser reads it; false when the text is not one object.
bool ParseObject(const std::string& text, picojson::value& value) {
    std::string error;
    auto rest = picojson::parse(value, text.begin(), text.end(), &error);
    // Only whitespace may follow the value. Any other trailing byte makes the text not a single
    // object.
    while (rest != text.end() && (*rest == ' ' || *rest == '\t' || *rest == '\n' || *rest == '\r'))
        ++rest;
    return error.empty() && rest == text.end() && value.is<picojson::object>();
}

// The raw bytes are loaded. If they load, they must parse as one JSON object, and saving must keep
// the same object. A second load and save must then leave the file byte for byte the same.
void LoadSaveLoad(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    skv_fuzz::WriteBytes(file, data, size);
    CSimpleDataImpl first(file.wstring());
    if (!first.Load())
        return;
    const std::string original(reinterpret_cast<const char*>(data), size);
    picojson::value before;
    Check(ParseObject(original, before), "a file loaded that is not one JSON object");
    Check(first.Save(), "saving a loaded object failed");
    const std::string saved = skv_fuzz::ReadBytes(file);
    picojson::value after;
    Check(ParseObject(saved, after), "the saved file is not one JSON object");
    Check(before == after, "the saved object differs from the loaded one");

    CSimpleDataImpl second(file.wstring());
    Check(second.Load(), "the saved file does not load");
    Check(second.Save(), "saving the reloaded object failed");
    Check(skv_fuzz::ReadBytes(file) == saved, "saving the reloaded object changed the file");
}

// Reads key/value pairs until the input runs out. A repeated key overwrites both the data and
// expected, so only the last value of each key is checked after the reload.
void SetSaveGet(const std::filesystem::path& file, FuzzedDataProvider& input) {
    std::map<std::string, std::string> expected;
    {
        // The block ends the writer's lifetime before the file is loaded again.
        CSimpleDataImpl data(file.wstring());
        while (input.remaining_bytes() > 0) {
            std::string key = input.ConsumeRandomLengthString(64);
            std::string value = input.ConsumeRandomLengthString(256);
            data.SetValue(key, value);
            expected[key] = value;
        }
        Check(data.Save(), "saving set values failed");
    }
    CSimpleDataImpl loaded(file.wstring());
    Check(loaded.Load(), "a saved file does not load");
    for (const auto& [key, value] : expected)
        Check(loaded.GetValue(key) == value, "a value set and saved reads back otherwise");
}

}  // namespace

// The low bit of the first byte picks the mode. Even runs the raw load round trip on the remaining
// bytes; odd runs set, save and get with pairs drawn from them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::filesystem::path file = skv_fuzz::RunFolder() / "simple_data.json";
    if ((data[0] & 1) == 0) {
        LoadSaveLoad(file, data + 1, size - 1);
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        SetSaveGet(file, input);
    }
    return 0;
}
