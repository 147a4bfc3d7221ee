/*
 * Builds status records: each Add looks up the localized message for a code, puts a label into its
 * "%1", logs it, then stores the code, the message and a heap snapshot of the projector in three
 * sequences that stay the same length. The record owns those snapshots: copying deep-copies them
 * through AppendProjectorList, moving hands them over, and Clear and the destructor delete them
 * through ClearProjectorList. The error queries classify each stored code with ClassifyResultCode.
 * ExtractByProjector depends on the three sequences sharing one order.
 */
#include "common/Result.h"

#include <algorithm>
#include <utility>

#include "common/MessageByLocale.h"
#include "common/Projector.h"
#include "common/ProjectorImpl.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::common {

namespace {

// Longer labels are cut, e.g. a 40-character name keeps only its first 32 characters.
constexpr std::size_t kLabelLength = 32;

// A null projector yields an empty label, which makes FillResultMessage drop every "(%1)" instead.
std::wstring ProjectorLabel(const IProjector* projector) {
    if (projector == nullptr)
        return {};
    if (!projector->IsCodeEmpty())
        return projector->GetCode();
    if (!projector->IsNameEmpty())
        return projector->GetName();
    return projector->GetIPAddress();
}

template <typename Predicate>
bool AnyCode(const std::vector<std::int32_t>& codes, Predicate predicate) {
    return std::any_of(codes.begin(), codes.end(), predicate);
}

bool AnyOfClass(const std::vector<std::int32_t>& codes, ResultCodeClass codeClass) {
    return AnyCode(codes, [&](std::int32_t code) { return ClassifyResultCode(code) == codeClass; });
}

}  // namespace

std::wstring FillResultMessage(std::wstring message, const std::wstring& label) {
    const std::wstring cut = label.substr(0, kLabelLength);
    // Example: "Cannot connect (%1)." becomes "Cannot connect ."; a bare "%1" without parentheses
    // is left in place.
    if (cut.empty()) {
        const std::wstring marker = L"(%1)";
        for (std::size_t pos = message.find(marker); pos != std::wstring::npos;
             pos = message.find(marker, pos)) {
            message.erase(pos, marker.size());
        }
        return message;
    }
    const std::wstring marker = L"%1";
    for (std::size_t pos = message.find(marker); pos != std::wstring::npos;
         pos = message.find(marker, pos + cut.size())) {
        message.replace(pos, marker.size(), cut);
    }
    return message;
}

// Snapshots are deep-copied, so each record deletes only its own objects.
CResult::CResult(const CResult& other)
    : codes_(other.codes_), firstMessage_(other.firstMessage_), messages_(other.messages_) {
    CProjector::AppendProjectorList(projectors_, other.projectors_);
}

CResult& CResult::operator=(const CResult& other) {
    if (this != &other) {
        // Copying into a temporary first leaves `*this` untouched if the copy throws; the move
        // then frees the old snapshots.
        CResult copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CResult::CResult(CResult&& other) noexcept
    : codes_(std::move(other.codes_)),
      projectors_(std::move(other.projectors_)),
      firstMessage_(std::move(other.firstMessage_)),
      messages_(std::move(other.messages_)) {
    // Emptying `other` leaves it with nothing for its destructor to delete.
    other.Clear();
}

CResult& CResult::operator=(CResult&& other) noexcept {
    if (this != &other) {
        // This record's own snapshots are deleted first, since overwriting the list would
        // otherwise lose them undeleted.
        Clear();
        codes_ = std::move(other.codes_);
        projectors_ = std::move(other.projectors_);
        firstMessage_ = std::move(other.firstMessage_);
        messages_ = std::move(other.messages_);
        other.Clear();
    }
    return *this;
}

CResult::~CResult() {
    Clear();
}

void CResult::AddWithText(std::int32_t code, std::wstring text, const IProjector* projector) {
    // The text serves as the label, so it too is cut to 32 characters and an empty text removes
    // "(%1)".
    AddMessage(code, text, projector);
}

void CResult::Add(std::int32_t code, const IProjector* projector) {
    AddMessage(code, ProjectorLabel(projector), projector);
}

void CResult::AddMessage(std::int32_t code, const std::wstring& label,
                         const IProjector* projector) {
    std::wstring message = FillResultMessage(CMessageByLocale::GetMessageW(code), label);
    StoreDebugLog(code, message);
    PushEntry(code, std::move(message), projector);
    // After every logged entry the whole snapshot list is written to the debug log.
    CProjector::PrintProjectorListInformation(projectors_);
}

void CResult::AddEntry(std::int32_t code, std::wstring message, const IProjector* projector) {
    PushEntry(code, std::move(message), projector);
}

void CResult::PushEntry(std::int32_t code, std::wstring message, const IProjector* projector) {
    // The snapshot is made first so that a failed allocation leaves the record consistent.
    IProjector* snapshot = new CProjectorImpl(projector);
    // A null projector still gets a default-valued snapshot, so the three sequences stay the same
    // length.
    projectors_.push_back(snapshot);
    codes_.push_back(code);
    // The first message is recorded only when the first entry arrives.
    if (codes_.size() == 1)
        firstMessage_ = message;
    messages_.push_back(std::move(message));
}

void CResult::Append(CResult other) {
    // An empty record changes nothing, including the first message.
    if (other.codes_.empty())
        return;
    codes_.insert(codes_.end(), other.codes_.begin(), other.codes_.end());
    messages_.insert(messages_.end(), other.messages_.begin(), other.messages_.end());
    // `other` is our own copy: its snapshots move over instead of being copied again.
    projectors_.splice(projectors_.end(), other.projectors_);
    // Replaces this record's first message even when it already had entries of its own.
    firstMessage_ = other.firstMessage_;
}

std::vector<std::int32_t> CResult::GetCodes() const {
    return codes_;
}

std::vector<std::wstring> CResult::GetMessages() const {
    return messages_;
}

// The caller must delete the returned elements, e.g. through ClearProjectorList or
// CScopedProjectorList.
ProjectorList CResult::GetProjectors() const {
    ProjectorList copy;
    CProjector::AppendProjectorList(copy, projectors_);
    return copy;
}

std::wstring CResult::GetFirstMessage() const {
    return firstMessage_;
}

std::int32_t CResult::GetFirstCode() const {
    return codes_.empty() ? 3 : codes_.front();
}

bool CResult::IsError() const {
    // Warnings count as errors here; trace, silent and unknown codes do not.
    return AnyOfClass(codes_, ResultCodeClass::kWarning) || HasNormalError() || HasFatalError() ||
           HasInternalError();
}

bool CResult::HasNormalError() const {
    return AnyOfClass(codes_, ResultCodeClass::kError);
}

bool CResult::HasFatalError() const {
    return AnyOfClass(codes_, ResultCodeClass::kFatal);
}

bool CResult::HasInternalError() const {
    return AnyOfClass(codes_, ResultCodeClass::kInternal);
}

void CResult::ExtractByProjector(const IProjector* projector, CResult& output) const {
    // `projector` must not be null. Matching is by internal unique ID alone, so an empty ID
    // matches every snapshot whose ID is empty too.
    const std::wstring id = projector->GetInternalUniqueID();
    auto snapshot = projectors_.begin();
    // Codes, messages and snapshots are walked in step, relying on the equal lengths PushEntry
    // keeps.
    for (std::size_t i = 0; i < codes_.size(); ++i, ++snapshot) {
        if ((*snapshot)->GetInternalUniqueID() == id) {
            // AddEntry skips the message lookup and logging; `output` makes its own snapshot copy.
            output.AddEntry(codes_[i], messages_[i], *snapshot);
        }
    }
}

void CResult::Clear() {
    CProjector::ClearProjectorList(projectors_);
    codes_.clear();
    firstMessage_.clear();
    messages_.clear();
}

void CResult::StoreDebugLog(std::int32_t code, const std::wstring& message) {
    using namespace tavex::common;
    // Internal codes log at fatal level with an "[Internal]" prefix; silent and unknown codes are
    // not logged.
    switch (ClassifyResultCode(code)) {
        case ResultCodeClass::kTrace:
            SKV_LOG(kLogTrace, L"\n%s\n", message.c_str());
            break;
        case ResultCodeClass::kWarning:
            SKV_LOG(kLogWarning, L"\n%s\n", message.c_str());
            break;
        case ResultCodeClass::kError:
            SKV_LOG(kLogError, L"\n%s\n", message.c_str());
            break;
        case ResultCodeClass::kFatal:
            SKV_LOG(kLogFatal, L"\n%s\n", message.c_str());
            break;
        case ResultCodeClass::kInternal:
            SKV_LOG(kLogFatal, L"\n[Internal] %s", message.c_str());
            break;
        case ResultCodeClass::kSilent:
        case ResultCodeClass::kUnknown:
            break;
    }
}

}  // namespace tavex::pathwick::common
