#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/IProjector.h"

namespace tavex::pathwick::common {

// Operations on projector records and on owning projector lists.
class CProjector {
public:
    CProjector() = delete;

    // A new default record; the caller owns it.
    static IProjector* CreateProjector();
    // Sets every field of `destination` from `source`.
    static void CopyProjector(const IProjector* source, IProjector* destination);
    // Sets `projector` back to the defaults of a new record.
    static void ResetProjector(IProjector* projector);
    // Deletes the destination's elements, then appends a copy of each source element.
    // `destination` and `source` must be different lists.
    static void CopyProjectorList(ProjectorList& destination, const ProjectorList& source);
    // Appends a copy of each source element behind the destination's elements.
    static void AppendProjectorList(ProjectorList& destination, const ProjectorList& source);
    // Merges each source element into the first destination element with the same IP address
    // text, or appends a copy of it when there is none.
    static void MergeProjectorListByIPAddress(const ProjectorList& source,
                                              ProjectorList& destination);
    // Fills the destination's empty texts from the source; flags and version always follow
    // the source.
    static void MergeProjector(const IProjector* source, IProjector* destination);
    // Deletes every element (null elements are skipped) and empties the list.
    static void ClearProjectorList(ProjectorList& list);
    static bool ContainsProjector(const ProjectorList& list, const IProjector* projector);
    static bool ContainsIPAddress(const ProjectorList& list, const IProjector* projector);
    static bool ContainsName(const ProjectorList& list, const IProjector* projector);
    // Code, name and IP address all equal.
    static bool IsSameProjector(const IProjector* a, const IProjector* b);
    // The first element for which `projector->Equals` holds, or null.
    static IProjector* FindProjector(const ProjectorList& list, const IProjector* projector);
    static IProjector* FindProjectorByIPAddress(const ProjectorList& list,
                                                const IProjector* projector);
    // Unlinks every node holding the first element equal to `projector`, deleting that element
    // once when `deleteElement` is set. Always true.
    static bool RemoveProjector(const IProjector* projector, ProjectorList& list,
                                bool deleteElement);
    static void GuidToString(const GUID& guid, std::wstring& text);
    // False for an empty text or one that is not a braced GUID.
    static bool StringToGuid(const std::wstring& text, GUID* guid);
    // Writes each non-empty element to the debug log at level DEBUG.
    static void PrintProjectorListInformation(const ProjectorList& list);
};

// Owns a projector list for one scope: its elements are deleted when the scope ends.
class CScopedProjectorList {
public:
    CScopedProjectorList() = default;
    ~CScopedProjectorList() { CProjector::ClearProjectorList(list_); }
    CScopedProjectorList(const CScopedProjectorList&) = delete;
    CScopedProjectorList& operator=(const CScopedProjectorList&) = delete;

    ProjectorList& get() { return list_; }
    const ProjectorList& get() const { return list_; }

private:
    ProjectorList list_;
};

// A display resolution as a projector reports it.
struct DisplayResolution {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 0;  // 0: no depth given
    std::string model;
};

inline constexpr char kDefaultProjectorModel[] = "VT KR7310Z";

// The display resolution table: "XGA" then "WXGA".
extern const std::array<DisplayResolution, 2> kDefaultResolutions;

struct ProjectorModelType {
    int type;
    std::string_view model;
};

// The projector model-type table, searched in order.
inline constexpr std::array<ProjectorModelType, 12> kProjectorModelTypes = {{
    {0, "VT KR7310Z"},
    {0, "Dorvo VT KR7310Z"},
    {1, "VT R6430Z"},
    {1, "VT KR6430Z"},
    {1, "VT R7420Z"},
    {1, "VT KR7420Z"},
    {2, "VT KR7411Z"},
    {2, "VT KR7411ZE"},
    {3, "VT R6531Z"},
    {3, "VT KR6531Z"},
    {3, "VT R7421Z"},
    {3, "VT KR7421Z"},
}};

// The table row of that exact name (model always "VT KR7310Z"), or an empty 0 x 0 result.
DisplayResolution FindDisplayResolution(const std::string& name);
DisplayResolution GetWxgaResolution();
// Replaces the kept resolution's name and size (not its model) with the candidate when the
// kept one is empty or the candidate is smaller by area, then width, then bits per pixel.
void KeepSmallerResolution(const DisplayResolution& candidate, DisplayResolution& kept);
// The type of the first table row with that exact model string; 3 when none matches.
int GetProjectorModelType(const std::string& model);

}  // namespace tavex::pathwick::common
