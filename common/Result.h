#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/IProjector.h"

namespace tavex::pathwick::common {

// The status record of the model, the controller and the view: one entry per problem, each
// a result code, its localized message and a snapshot of the projector it concerns.
class CResult {
public:
    CResult() = default;
    CResult(const CResult& other);
    CResult& operator=(const CResult& other);
    CResult(CResult&& other) noexcept;
    CResult& operator=(CResult&& other) noexcept;
    ~CResult();

    // Adds an entry whose "%1" is filled from `text`; `projector` may be null.
    void AddWithText(std::int32_t code, std::wstring text, const IProjector* projector);
    // Adds an entry whose "%1" is filled from the projector's label (ID code, else name, else
    // IP address); `projector` may be null.
    void Add(std::int32_t code, const IProjector* projector);
    // Adds a finished entry: no message lookup, no log.
    void AddEntry(std::int32_t code, std::wstring message, const IProjector* projector);
    // Appends the other record's entries; a non-empty one also brings its first message.
    void Append(CResult other);

    std::vector<std::int32_t> GetCodes() const;
    std::vector<std::wstring> GetMessages() const;
    // Deep copies of the snapshots; the caller owns them.
    ProjectorList GetProjectors() const;
    std::wstring GetFirstMessage() const;
    // The first code, or 3 when the record is empty.
    std::int32_t GetFirstCode() const;

    // Any code 1-83.
    bool IsError() const;
    bool HasNormalError() const;
    bool HasFatalError() const;
    bool HasInternalError() const;

    // Adds to `output` every entry whose snapshot has the same internal unique ID as
    // `projector`, in entry order.
    void ExtractByProjector(const IProjector* projector, CResult& output) const;
    void Clear();
    // Writes one entry to the debug log at the level of the code's class.
    static void StoreDebugLog(std::int32_t code, const std::wstring& message);

private:
    void AddMessage(std::int32_t code, const std::wstring& label, const IProjector* projector);
    void PushEntry(std::int32_t code, std::wstring message, const IProjector* projector);

    std::vector<std::int32_t> codes_;
    ProjectorList projectors_;
    std::wstring firstMessage_;
    std::vector<std::wstring> messages_;
};

// The message of `code` with `label` put in for "%1": the label is cut to its first 32
// characters; an empty label removes every "(%1)" instead.
std::wstring FillResultMessage(std::wstring message, const std::wstring& label);

}  // namespace tavex::pathwick::common
