#pragma once

#include <array>
#include <functional>
#include <string>

#include <QLineEdit>
#include <QTreeWidget>

#include "common/IProjector.h"

// The main view's entry fields: a slot field (ID code, name or address, or a projector from
// the list) and an IPv4 address field of the range search.
namespace tavex::pathwick::view {

using common::IProjector;

// A slot's entry field: a grey hint while it holds nothing, the projector it shows (not
// owned), and an editable flag (a field that is not editable refuses the focus).
class CSlotEdit : public QLineEdit {
public:
    explicit CSlotEdit(QWidget* parent = nullptr);

    // Hint 161 when the field is filled from the list only, 77 otherwise; nothing redrawn.
    void SetHintText(bool fromList);
    const std::wstring& HintText() const { return m_hint; }
    // Shows the hint: hint flag 1, the hint as the text.
    void CenterTextVertically();
    // Stores the projector; keepText leaves the text alone.
    void SetProjector(IProjector* projector, bool keepText);
    IProjector* Projector() const { return m_projector; }
    bool IsEmpty() const;
    bool HintFlag() const { return m_hintFlag; }
    void SetHintFlag(bool on);
    void SetEditable(bool editable);
    bool IsEditable() const { return m_editable; }
    // Ready for typing: the hint text leaves an editable field.
    void PrepareForInput();
    std::wstring Text() const { return text().toStdWString(); }
    void SetText(const std::wstring& text);

    // Called when the field takes the focus.
    std::function<void()> onFocus;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateLook();

    IProjector* m_projector = nullptr;
    std::wstring m_hint;
    bool m_hintFlag = true;
    bool m_editable = true;
};

// An IPv4 address field with the first octet limited to 1-223, the others to 0-255.
class CIPAddressField : public QLineEdit {
public:
    explicit CIPAddressField(QWidget* parent = nullptr);
    bool IsBlank() const;
    // The four octets within their ranges; false when the text is no address.
    bool GetAddress(std::array<int, 4>& octets) const;
    void SetAddress(const std::array<int, 4>& octets);
    std::wstring Text() const;
    void SetText(const std::wstring& text);
};

// The found-projector list: three columns, a check box per row; each row keeps the index of
// the found projector it shows, never a pointer, so a replaced list cannot leave a row
// pointing at a freed projector.
class CProjectorListControl : public QTreeWidget {
public:
    explicit CProjectorListControl(QWidget* parent = nullptr);
    void SetColumnTexts(const std::wstring& code, const std::wstring& name,
                        const std::wstring& address);
    // Deletes every row, then one row per projector.
    void Fill(const common::ProjectorList& projectors);
    // The found-list index of a row, -1 when none.
    int RowIndex(QTreeWidgetItem* item) const;
    int RowCount() const { return topLevelItemCount(); }
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void ScaleColumns(double factor);
};

}  // namespace tavex::pathwick::view
