/*
 * Builds the requests queued for the controller thread and gives each one its own deep copies of
 * its projectors, made with CProjector::AppendProjectorList. Those copies are released with
 * ClearProjectorList when the event is overwritten or destroyed. Readers get fresh copies, so an
 * event and its readers never share a projector.
 */
#include "app/ControlEvent.h"

#include <utility>

#include "common/Projector.h"

namespace tavex::pathwick::controller {

using common::CProjector;
using common::ProjectorList;

CControlEvent::CControlEvent(std::int32_t eventId) : m_eventId(eventId) {}

CControlEvent::CControlEvent(std::int32_t eventId, std::wstring firstText, std::wstring secondText)
    : m_eventId(eventId), m_firstText(std::move(firstText)), m_secondText(std::move(secondText)) {}

CControlEvent::CControlEvent(std::int32_t eventId, ProjectorList projectors) : m_eventId(eventId) {
    CProjector::AppendProjectorList(m_projectors, projectors);
}

CControlEvent::CControlEvent(const CControlEvent& other)
    : m_eventId(other.m_eventId), m_firstText(other.m_firstText), m_secondText(other.m_secondText) {
    CProjector::AppendProjectorList(m_projectors, other.m_projectors);
}

CControlEvent& CControlEvent::operator=(const CControlEvent& other) {
    if (this != &other) {
        // The new copies are made in a local list and swapped in afterwards, so the owned
        // projectors are cleared only once their replacements exist.
        ProjectorList copies;
        CProjector::AppendProjectorList(copies, other.m_projectors);
        CProjector::ClearProjectorList(m_projectors);
        m_projectors.swap(copies);
        m_eventId = other.m_eventId;
        m_firstText = other.m_firstText;
        m_secondText = other.m_secondText;
    }
    return *this;
}

CControlEvent::~CControlEvent() {
    CProjector::ClearProjectorList(m_projectors);
}

ProjectorList CControlEvent::GetProjectorList() const {
    // Each call makes a new set of copies that the caller must clear, as Dispatch does through
    // CScopedProjectorList.
    ProjectorList copies;
    CProjector::AppendProjectorList(copies, m_projectors);
    return copies;
}

}  // namespace tavex::pathwick::controller
