#pragma once

#include <array>
#include <functional>
#include <string>

#include <QLabel>
#include <QPixmap>

#include "common/IView.h"
#include "common/Projector.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/ClickableLabel.h"
#include "view/controls/GdipButton.h"
#include "view/controls/GdipPicture.h"

class QComboBox;
class QLineEdit;

namespace tavex::pathwick::view {

using common::CProjector;
using common::CScopedProjectorList;

// The number a port field's text starts with, in plain decimal, as the platform's wtol reads
// it: leading blanks and one sign are taken, the digits that follow are read; an empty or
// non-numeric text reads "0". So "00080" becomes "80".
std::wstring NormalizePortText(const std::wstring& text);

// The index of the adapter whose GUID text equals guidText (the last one when several do),
// or -1.
int FindAdapterByGuid(const ProjectorList& adapters, const std::wstring& guidText);

// Skyvane's modal settings dialog: high resolution, sound, remembering used projectors, the
// wireless adapter for ad hoc projection and a port per projector slot. It reads the values
// from the controller through the listener when it opens and hands the edited list back on
// OK; it keeps nothing itself. Opens collapsed; the Advanced Settings toggle extends it
// downwards. Build a new one for every use. UI thread.
class CSettingsView : public CDrawnDialog {
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    static constexpr int kTitle = 1031;
    static constexpr int kPicture = 1075;
    static constexpr int kBasicLabel = 1033;
    static constexpr int kHighResolutionSwitch = 1071;
    static constexpr int kHighResolutionLabel = 1034;
    static constexpr int kSoundSwitch = 1072;
    static constexpr int kSoundLabel = 1035;
    static constexpr int kAdvancedToggle = 1017;
    static constexpr int kAdvancedLabel = 1036;
    static constexpr int kRememberSwitch = 1073;
    static constexpr int kRememberLabel = 1045;
    static constexpr int kAdapterLabel = 1037;
    static constexpr int kAdapterList = 1049;
    static constexpr int kPortLabel = 1038;
    static constexpr int kCodeHead = 1039;
    static constexpr int kPortHead = 1040;
    static constexpr int kOk = 1051;
    static constexpr int kCancel = 1050;
    static constexpr std::array<int, 4> kRowNumbers = {1099, 1100, 1101, 1102};
    static constexpr std::array<int, 4> kRowPictures = {1052, 1053, 1054, 1056};
    static constexpr std::array<int, 4> kRowCodes = {1041, 1042, 1043, 1044};
    static constexpr std::array<int, 4> kPortFields = {1055, 1057, 1058, 1059};

    CSettingsView(const UIFontNames& fonts, QWidget* owner);
    ~CSettingsView() override;

    void SetViewEventListener(IViewEventListener* listener) { m_listener = listener; }
    // Deep copies of the main view's projectors and of the connected ones; the caller keeps
    // its elements. Right before DoModal.
    void SetProjectorLists(ProjectorList projectors, ProjectorList connected);
    // Reads the settings, shows the dialog centred over its owner and runs it: kIdOk after
    // OK (or Enter), kIdCancel after Cancel.
    int DoModal();

    bool HighResolution() const { return m_highResolution; }
    bool Sound() const { return m_sound; }
    bool StoreHistory() const { return m_storeHistory; }
    bool IsAdvancedShown() const { return m_advancedShown; }
    QLineEdit* PortField(int row) const;
    CGdipButton* Button(int id) const { return ControlAs<CGdipButton>(id); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool OnEnterKey() override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    QLabel* MakeLabel(int id, const LayoutRect& rect, const std::wstring& text);
    CClickableLabel* MakeClickableLabel(int id, const LayoutRect& rect, unsigned textId,
                                        std::function<void()> onClick);
    CGdipButton* MakeSwitch(int id, const LayoutRect& rect);
    void InitDialog();
    void FillRows();
    void ShowSwitch(int id, bool on);
    void OnToggleAdvanced();
    void ShowAdvanced(bool shown);
    void OnPortChanged(int row);
    void OnOK();
    void OnCancel();

    const UIFontNames& m_fonts;
    QWidget* m_owner;
    IViewEventListener* m_listener = nullptr;
    QPixmap m_collapsed;
    QPixmap m_expanded;
    bool m_advancedShown = false;
    CScopedProjectorList m_projectors;
    CScopedProjectorList m_connected;
    CScopedProjectorList m_settings;
    CScopedProjectorList m_adapters;
    bool m_highResolution = true;
    bool m_sound = true;
    bool m_storeHistory = false;
    std::array<QString, 4> m_acceptedPorts;
    bool m_restoringPort = false;
    bool m_ended = false;
};

}  // namespace tavex::pathwick::view
