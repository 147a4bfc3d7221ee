#pragma once
// Slidepress's string table by id, in the UI language chosen at start.

#include <string>

#include <QString>

namespace slidepress::app {

enum StringId : unsigned {
    kIdOk = 1,
    kIdClose = 2,
    kIdDelete = 3,
    kIdCancel = 4,
    kIdSaveFailed = 9,
    kIdConvertFailed = 10,
    kIdOpenFailed = 11,
    kIdFolderNotCreated = 12,
    kIdDestinationNotOpened = 13,
    kIdLimitReached = 14,
    kIdAddFailed = 15,
    kIdDeleteFailed = 16,
    kIdHelpFile = 17,
    kIdHelpItem = 18,
    kIdVersionItem = 19,
    kIdHelpMenu = 20,
    kIdProductTitle = 21,
    kIdVersionTitle = 22,
    kIdLocationUnusable = 23,
    kIdServerFolder = 24,
    kIdTitle = 102,
    kIdDestinationSettings = 500,
    kIdDisplayName = 502,
    kIdSaveLocation = 503,
    kIdDestinationList = 504,
    kIdSourceGroup = 1003,
    kIdSourceHint = 1004,
    kIdDestinationGroup = 1005,
    kIdLocalPc = 1007,
    kIdServer = 1008,
    kIdUserName = 1012,
    kIdPassword = 1015,
    kIdAuthentication = 1017,
    kIdConvertSave = 1018,
    kIdDisplayFolder = 1019,
    kIdProcessing = 1025,
    kIdVersionOk = 1033,
    kIdUnsupportedFormat = 1036,
    kIdDestinationLabel = 1041,
    kIdEdit = 1044,
    kIdNew = 1046,
    kIdSucceeded = 1047,
    kIdBrowse = 1048,
    kIdSettings = 1050,
    kIdFileLocation = 1060,
    kIdImageFormat = 1061,
    kIdResolution = 1062,
    kIdKeepAspect = 1063,
    kIdXga = 1064,
    kIdWxga = 1065,
};

constexpr unsigned kEnglish = 1033;

// The language whose table LoadSpString reads (English at start).
void SetUiLanguage(unsigned languageId);
unsigned UiLanguage();

// The string with the id in the language; the English one when that table has none; empty
// when there is none at all.
std::wstring LoadSpString(unsigned id, unsigned languageId);
std::wstring LoadSpString(unsigned id);
// True when the language's own table holds the id.
bool HasSpString(unsigned id, unsigned languageId);
QString SpText(unsigned id);

// A control text with its mnemonic marks removed ("&&" stays one '&'), for labels that have
// no control to lead to.
QString WithoutMnemonics(const QString& text);

}  // namespace slidepress::app
