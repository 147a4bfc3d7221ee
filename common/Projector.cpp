/*
 * Provides helpers for heap-allocated projector records and the lists that own them: creating,
 * copying, merging, searching, removing and deleting records. It also covers GUID text conversion,
 * debug logging of lists and display-resolution lookup. New records are created here as
 * CProjectorImpl, and ClearProjectorList is the matching delete for whole lists. The list searches
 * share FindFirst, which skips null elements so the match tests never see null.
 */
#include "common/Projector.h"

#include <algorithm>

#include "common/ProjectorImpl.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::common {

namespace {

// Returns the first matching element in list order, so later duplicates are never returned.
template <typename Match>
IProjector* FindFirst(const ProjectorList& list, Match match) {
    for (IProjector* element : list) {
        if (element != nullptr && match(element))
            return element;
    }
    return nullptr;
}

// Calls the setter through a member pointer only when `empty` is true, so that MergeProjector
// fills gaps without overwriting values already set.
void SetIfEmpty(bool empty, void (IProjector::*setter)(std::wstring), IProjector* destination,
                std::wstring value) {
    if (empty)
        (destination->*setter)(std::move(value));
}

}  // namespace

IProjector* CProjector::CreateProjector() {
    return new CProjectorImpl();
}

// Copies every field through the interface, taking the adapter GUID as its raw text, so a text
// that does not parse is carried over unchanged rather than dropped.
void CProjector::CopyProjector(const IProjector* source, IProjector* destination) {
    destination->SetCode(source->GetCode());
    destination->SetName(source->GetName());
    destination->SetIPAddress(source->GetIPAddress());
    destination->SetHighResolution(source->GetHighResolution());
    destination->SetSound(source->GetSound());
    destination->SetWlanAdapterName(source->GetWlanAdapterName());
    destination->SetWlanAdapterGuidText(source->GetWlanAdapterGuidText());
    destination->SetPort(source->GetPort());
    destination->SetSSID(source->GetSSID());
    destination->SetProjectorID(source->GetProjectorID());
    destination->SetInternalUniqueID(source->GetInternalUniqueID());
    destination->SetInfrastructure(source->IsInfrastructure());
    destination->SetStoreProjectionHistory(source->GetStoreProjectionHistory());
    destination->SetVersion(source->GetVersion());
}

// Overwrites each field that CopyProjector copies with the value from a default-constructed
// CProjectorImpl, keeping the same object.
void CProjector::ResetProjector(IProjector* projector) {
    const CProjectorImpl defaults;
    CopyProjector(&defaults, projector);
}

// Deletes the destination's records before appending fresh copies, so the result holds only copies
// of `source` and owns them.
void CProjector::CopyProjectorList(ProjectorList& destination, const ProjectorList& source) {
    ClearProjectorList(destination);
    AppendProjectorList(destination, source);
}

// Each element gets a new CProjectorImpl built from it; the destination owns these copies and the
// source keeps its own records.
void CProjector::AppendProjectorList(ProjectorList& destination, const ProjectorList& source) {
    for (const IProjector* element : source)
        destination.push_back(new CProjectorImpl(element));
}

void CProjector::MergeProjectorListByIPAddress(const ProjectorList& source,
                                               ProjectorList& destination) {
    for (const IProjector* element : source) {
        if (element == nullptr)
            continue;
        IProjector* match = FindProjectorByIPAddress(destination, element);
        if (match != nullptr) {
            MergeProjector(element, match);
        } else {
            destination.push_back(new CProjectorImpl(element));
        }
    }
}

// Text fields are filled only where the destination's value is empty, while the flags,
// infrastructure mode and version are always taken from the source.
void CProjector::MergeProjector(const IProjector* source, IProjector* destination) {
    SetIfEmpty(destination->IsCodeEmpty(), &IProjector::SetCode, destination, source->GetCode());
    SetIfEmpty(destination->IsNameEmpty(), &IProjector::SetName, destination, source->GetName());
    SetIfEmpty(destination->IsIPAddressEmpty(), &IProjector::SetIPAddress, destination,
               source->GetIPAddress());
    SetIfEmpty(destination->IsPortEmpty(), &IProjector::SetPort, destination, source->GetPort());
    SetIfEmpty(destination->IsWlanAdapterNameEmpty(), &IProjector::SetWlanAdapterName, destination,
               source->GetWlanAdapterName());
    SetIfEmpty(destination->IsWlanAdapterGuidEmpty(), &IProjector::SetWlanAdapterGuidText,
               destination, source->GetWlanAdapterGuidText());
    SetIfEmpty(destination->IsSSIDEmpty(), &IProjector::SetSSID, destination, source->GetSSID());
    SetIfEmpty(destination->IsProjectorIDEmpty(), &IProjector::SetProjectorID, destination,
               source->GetProjectorID());
    SetIfEmpty(destination->IsInternalUniqueIDEmpty(), &IProjector::SetInternalUniqueID,
               destination, source->GetInternalUniqueID());
    destination->SetHighResolution(source->GetHighResolution());
    destination->SetSound(source->GetSound());
    destination->SetInfrastructure(source->IsInfrastructure());
    destination->SetStoreProjectionHistory(source->GetStoreProjectionHistory());
    destination->SetVersion(source->GetVersion());
}

// Deletes each element, including null ones, which delete ignores, and leaves the list empty.
void CProjector::ClearProjectorList(ProjectorList& list) {
    for (IProjector* element : list)
        delete element;
    list.clear();
}

bool CProjector::ContainsProjector(const ProjectorList& list, const IProjector* projector) {
    // Unlike FindProjector, this compares code, name and IP address directly through
    // IsSameProjector rather than calling Equals.
    return FindFirst(list, [&](const IProjector* e) { return IsSameProjector(e, projector); }) !=
           nullptr;
}

bool CProjector::ContainsIPAddress(const ProjectorList& list, const IProjector* projector) {
    return FindProjectorByIPAddress(list, projector) != nullptr;
}

bool CProjector::ContainsName(const ProjectorList& list, const IProjector* projector) {
    // Compares names exactly; the first element with the same name counts even if its other fields
    // differ.
    const std::wstring name = projector->GetName();
    return FindFirst(list, [&](const IProjector* e) { return e->GetName() == name; }) != nullptr;
}

bool CProjector::IsSameProjector(const IProjector* a, const IProjector* b) {
    return a->GetCode() == b->GetCode() && a->GetName() == b->GetName() &&
           a->GetIPAddress() == b->GetIPAddress();
}

IProjector* CProjector::FindProjector(const ProjectorList& list, const IProjector* projector) {
    // Calls Equals on the searched-for record with each non-null element, which keeps to Equals's
    // rule that its argument must not be null.
    return FindFirst(list, [&](const IProjector* e) { return projector->Equals(e); });
}

IProjector* CProjector::FindProjectorByIPAddress(const ProjectorList& list,
                                                 const IProjector* projector) {
    const std::wstring address = projector->GetIPAddress();
    return FindFirst(list, [&](const IProjector* e) { return e->GetIPAddress() == address; });
}

// Removes every list entry that points at the first match and deletes that record once when asked.
// It returns true whether or not a match was found.
bool CProjector::RemoveProjector(const IProjector* projector, ProjectorList& list,
                                 bool deleteElement) {
    IProjector* found = FindProjector(list, projector);
    if (found == nullptr)
        return true;
    list.remove(found);
    if (deleteElement)
        delete found;
    return true;
}

void CProjector::GuidToString(const GUID& guid, std::wstring& text) {
    text = GuidToText(guid);
}

bool CProjector::StringToGuid(const std::wstring& text, GUID* guid) {
    // Rejects empty text and a null pointer before parsing; after a parse failure `*guid` keeps
    // its old value.
    if (text.empty() || guid == nullptr)
        return false;
    return GuidFromText(text, *guid);
}

void CProjector::PrintProjectorListInformation(const ProjectorList& list) {
    for (const IProjector* element : list) {
        // Null and empty records (no code, name or IP address) are skipped, so only filled entries
        // are logged.
        if (element == nullptr || element->IsEmpty())
            continue;
        tavex::common::LogWrite(
            tavex::common::kLogDebug, L"CProjector", 371,
            L"tavex::pathwick::common::CProjector::PrintProjectorListInformation",
            L"\n"
            L"----------------------------------------------------------------\n"
            L"[IProjector Information]\n"
            L"Code=%s Name=%s IP=%s\n"
            L"HiRes=%d Sound=%d Port=%s\n"
            L"WLAN Adapter=%s\n"
            L"WLAN Adapter GUID=%s\n"
            L"SSID=%s\n"
            L"Projector ID=%s\n"
            L"Internal Unique ID=%s\n"
            L"----------------------------------------------------------------\n",
            element->GetCode().c_str(), element->GetName().c_str(), element->GetIPAddress().c_str(),
            element->GetHighResolution() ? 1 : 0, element->GetSound() ? 1 : 0,
            element->GetPort().c_str(), element->GetWlanAdapterName().c_str(),
            element->GetWlanAdapterGuidText().c_str(), element->GetSSID().c_str(),
            element->GetProjectorID().c_str(), element->GetInternalUniqueID().c_str());
    }
}

const std::array<DisplayResolution, 2> kDefaultResolutions = {{
    {"XGA", 1024, 768, 0, kDefaultProjectorModel},
    {"WXGA", 1280, 800, 0, kDefaultProjectorModel},
}};

// An unknown name, such as "SVGA", returns a record whose model is set but whose other fields keep
// DisplayResolution's default values.
DisplayResolution FindDisplayResolution(const std::string& name) {
    DisplayResolution result;
    result.model = kDefaultProjectorModel;
    for (const DisplayResolution& row : kDefaultResolutions) {
        if (row.name == name) {
            result.name = row.name;
            result.width = row.width;
            result.height = row.height;
            result.bitsPerPixel = row.bitsPerPixel;
            break;
        }
    }
    return result;
}

DisplayResolution GetWxgaResolution() {
    return FindDisplayResolution("WXGA");
}

void KeepSmallerResolution(const DisplayResolution& candidate, DisplayResolution& kept) {
    // The areas are multiplied as 64-bit values so that a large width and height do not overflow.
    const std::uint64_t candidateArea =
        static_cast<std::uint64_t>(candidate.width) * static_cast<std::uint64_t>(candidate.height);
    const std::uint64_t keptArea =
        static_cast<std::uint64_t>(kept.width) * static_cast<std::uint64_t>(kept.height);
    // A kept value with zero width or height is always replaced. Otherwise the smaller area wins,
    // then the smaller width, then the smaller bit depth. For example, with WXGA kept (1280x800,
    // area 1024000) and XGA as candidate (1024x768, area 786432), XGA replaces it.
    const bool replace = kept.width == 0 || kept.height == 0 || candidateArea < keptArea ||
                         (candidateArea == keptArea && candidate.width < kept.width) ||
                         (candidateArea == keptArea && candidate.width == kept.width &&
                          candidate.bitsPerPixel < kept.bitsPerPixel);
    if (!replace)
        return;
    // The kept model field stays as it was; only the name, size and bit depth change.
    kept.name = candidate.name;
    kept.width = candidate.width;
    kept.height = candidate.height;
    kept.bitsPerPixel = candidate.bitsPerPixel;
}

int GetProjectorModelType(const std::string& model) {
    // Matches the model text exactly; any model not listed in kProjectorModelTypes gets 3.
    for (const ProjectorModelType& row : kProjectorModelTypes) {
        if (row.model == model)
            return row.type;
    }
    return 3;
}

}  // namespace tavex::pathwick::common
