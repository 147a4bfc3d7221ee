#pragma once

#include <array>
#include <string>

#include <QLineEdit>
#include <QTreeWidget>

#include "common/IProjector.h"

// The main view's range fields and its found-projector list.
namespace tavex::pathwick::view {

using common::IProjector;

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
    // The column headings, each cut at its end to fit its column.
    void SetColumnTexts(const std::wstring& code, const std::wstring& name,
                        const std::wstring& address);
    const QStringList& Headings() const { return m_headings; }
    // Deletes every row, then one row per projector.
    void Fill(const common::ProjectorList& projectors);
    // The found-list index of a row, -1 when none.
    int RowIndex(QTreeWidgetItem* item) const;
    int RowCount() const { return topLevelItemCount(); }
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void ScaleColumns(double factor);

private:
    void ShowHeadings();

    QStringList m_headings;
};

}  // namespace tavex::pathwick::view
