#pragma once

#include <cstdint>
#include <string>

#include "common/IProjector.h"

namespace tavex::pathwick::controller {

// One request queued for the controller thread: an event id, deep copies of the projectors
// it concerns and two texts (the first and last address of a range search).
class CControlEvent {
public:
    explicit CControlEvent(std::int32_t eventId);
    CControlEvent(std::int32_t eventId, std::wstring firstText, std::wstring secondText);
    // Keeps deep copies; the caller keeps its projectors.
    CControlEvent(std::int32_t eventId, common::ProjectorList projectors);
    CControlEvent(const CControlEvent& other);
    CControlEvent& operator=(const CControlEvent& other);
    ~CControlEvent();

    std::int32_t GetEventID() const { return m_eventId; }
    // Deep copies; the caller owns them.
    common::ProjectorList GetProjectorList() const;
    std::wstring GetFirstText() const { return m_firstText; }
    std::wstring GetSecondText() const { return m_secondText; }

private:
    std::int32_t m_eventId;
    common::ProjectorList m_projectors;  // owned
    std::wstring m_firstText;
    std::wstring m_secondText;
};

}  // namespace tavex::pathwick::controller
