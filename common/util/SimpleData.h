#pragma once

#include <memory>
#include <string>

namespace tavex::common {

// A JSON object of string keys and values kept in a file. Keys and values are 8-bit text;
// callers convert wide text themselves.
class ISimpleData {
public:
    virtual ~ISimpleData() = default;
    // Replaces the object with the file's; false (and empty) when the file is missing, empty,
    // unreadable, not JSON or not an object at the top.
    virtual bool Load() = 0;
    // Writes the object to the file as compact JSON with members in key order.
    virtual bool Save() = 0;
    // Sets the member to the value as a JSON string.
    virtual void SetValue(const std::string& key, const std::string& value) = 0;
    // The member's value when it is a JSON string, else an empty string.
    virtual std::string GetValue(const std::string& key) = 0;
};

class CSimpleDataImpl : public ISimpleData {
public:
    // The file is not touched until Load or Save.
    explicit CSimpleDataImpl(std::wstring path);
    CSimpleDataImpl(const CSimpleDataImpl&) = delete;
    CSimpleDataImpl& operator=(const CSimpleDataImpl&) = delete;
    ~CSimpleDataImpl() override;

    bool Load() override;
    // The file is replaced whole (temporary file, flushed, renamed): a failed save leaves
    // the old file as it was.
    bool Save() override;
    void SetValue(const std::string& key, const std::string& value) override;
    std::string GetValue(const std::string& key) override;

private:
    struct Object;
    std::wstring m_path;
    std::unique_ptr<Object> m_object;
};

}  // namespace tavex::common
