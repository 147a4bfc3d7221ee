/*
 * Numbers the events passed between the monitors and the controller. Ids 0 to 9 stand for the
 * model's notices and 10 to 31 for the view's requests. CControlMaster compares them as plain ints
 * in its switches, so changing a value changes which branch handles it.
 */
#pragma once

#include <cstdint>

namespace tavex::pathwick::controller {

// The event ids the monitors hand to the controller: model events 0-9, view events 10-31.
enum ControlEventID : std::int32_t {
    eEventUpdatedInfraProjectorList = 0,
    eEventUpdatedAdHocProjectorList = 1,
    eEventUpdatedDiscoveryStatus = 2,
    eEventUpdatedConnectionStatus = 3,
    eEventUpdatedDisconnectionStatus = 4,
    eEventUpdatedResetConnectionStatus = 5,
    eEventUpdatedPauseResumeStatus = 6,
    eEventNotifiedProjectorList = 7,
    eEventNotifiedProjectorListAux = 8,
    eEventResult = 9,
    // Only some of the view ids are queued for the controller thread; the rest are answered on the
    // caller's thread.
    eEventRequestUserSettings = 10,
    eEventStoreUserSettings = 11,
    eEventCancelDiscovery = 12,
    eEventConnect = 13,
    eEventCancelConnect = 14,
    eEventDisconnect = 15,
    eEventResetConnectionSettings = 16,
    eEventLoadProjectionHistory = 17,
    eEventStoreProjectionHistory = 18,
    eEventFindInfraDevice = 19,
    eEventFindInfraDeviceInRange = 20,
    eEventFindInfraDeviceByList = 21,
    eEventFindAdHocDevice = 22,
    eEventGetConnectState = 23,
    eEventGetProjectorList = 24,
    eEventExtractHelpFiles = 25,
    eEventCheckAdHocAvailable = 26,
    eEventCheckAdHocSettingsExist = 27,
    eEventCheckSoundEnable = 28,
    eEventSelectWirelessAdapter = 29,
    eEventPause = 30,
    eEventResume = 31,
};

}  // namespace tavex::pathwick::controller
