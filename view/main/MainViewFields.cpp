/*
 * Provides two widgets: an address field that accepts only digits and dots and reads back four
 * octets clamped to their ranges, and a three-column checkable list filled from a projector list.
 * Each list row stores its position in that list. Headings are cut to the column widths, with the
 * whole text kept in tooltips, and checking a row recolours it. ScaleColumns re-fits the headings,
 * so headings set before or after scaling both fit the final widths.
 */
#include "view/main/MainViewFields.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

CIPAddressField::CIPAddressField(QWidget* parent) : QLineEdit(parent) {
    // Up to four dot-separated groups of at most three digits, each possibly empty, so partial
    // text such as "10..5" can be typed; the ranges are applied only when reading.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(R"(^(\d{0,3}(\.\d{0,3}){0,3})$)"), this));
    setAlignment(Qt::AlignCenter);
}

// Text made only of dots, such as "...", counts as blank.
bool CIPAddressField::IsBlank() const {
    QString t = text();
    t.remove('.');
    return t.trimmed().isEmpty();
}

bool CIPAddressField::GetAddress(std::array<int, 4>& octets) const {
    const QStringList parts = text().split('.');
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = i < parts.size() ? parts[i].toInt(&ok) : 0;
        octets[static_cast<std::size_t>(i)] = ok ? value : 0;
        const int high = i == 0 ? 223 : 255;
        const int low = i == 0 ? 1 : 0;
        if (ok) {
            octets[static_cast<std::size_t>(i)] = std::clamp(value, low, high);
        }
    }
    return !IsBlank();
}

void CIPAddressField::SetAddress(const std::array<int, 4>& octets) {
    setText(QString::fromStdWString(JoinOctets(octets)));
}

std::wstring CIPAddressField::Text() const {
    if (IsBlank()) {
        return {};
    }
    std::array<int, 4> octets{};
    GetAddress(octets);
    return JoinOctets(octets);
}

void CIPAddressField::SetText(const std::wstring& text) {
    setText(QString::fromStdWString(text));
}

CProjectorListControl::CProjectorListControl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setStretchLastSection(false);
    setColumnWidth(0, 68);
    setColumnWidth(1, 108);
    setColumnWidth(2, 106);
}

void CProjectorListControl::SetColumnTexts(const std::wstring& code, const std::wstring& name,
                                           const std::wstring& address) {
    m_headings = {QString::fromStdWString(code), QString::fromStdWString(name),
                  QString::fromStdWString(address)};
    ShowHeadings();
}

void CProjectorListControl::ShowHeadings() {
    if (m_headings.isEmpty()) {
        return;
    }
    // A heading wider than its column ends in "..."; its tooltip holds it whole.
    const QFontMetrics metrics(header()->font());
    const int margins =
        2 * header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    QStringList shown;
    for (int c = 0; c < 3; ++c) {
        shown.push_back(
            metrics.elidedText(m_headings[c], Qt::ElideRight, columnWidth(c) - margins));
    }
    setHeaderLabels(shown);
    for (int c = 0; c < 3; ++c) {
        headerItem()->setToolTip(c, m_headings[c]);
    }
}

void CProjectorListControl::Fill(const common::ProjectorList& projectors) {
    // Signals are blocked while rows are built so that itemChanged handlers do not fire for each
    // new row; the earlier blocking state is restored afterwards, not simply cleared.
    const bool blocked = blockSignals(true);
    clear();
    int index = 0;
    for (const IProjector* p : projectors) {
        auto* item = new QTreeWidgetItem(this);
        // The position counts null entries too, so the stored indices stay aligned with the list
        // even for rows left without text.
        item->setData(0, Qt::UserRole, index++);
        if (p != nullptr) {
            item->setText(0, QString::fromStdWString(p->GetCode()));
            item->setText(1, QString::fromStdWString(p->GetName()));
            item->setText(2, QString::fromStdWString(p->GetIPAddress()));
        }
        for (int c = 0; c < 3; ++c) {
            item->setTextAlignment(c, Qt::AlignCenter);
            item->setForeground(c, QColor(0x4A, 0x4B, 0x4C));
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(0, Qt::Unchecked);
    }
    blockSignals(blocked);
}

int CProjectorListControl::RowIndex(QTreeWidgetItem* item) const {
    if (item == nullptr) {
        return -1;
    }
    bool ok = false;
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    return ok ? index : -1;
}

// Here row is the position in the tree, not the index stored by Fill.
bool CProjectorListControl::IsChecked(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr && item->checkState(0) == Qt::Checked;
}

void CProjectorListControl::SetChecked(int row, bool checked) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) {
        return;
    }
    // Signals are not blocked here, so the list's itemChanged handlers see the change.
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    const QColor background = checked ? QColor(0xD5, 0xE6, 0xF9) : QColor(Qt::white);
    const QColor text = checked ? QColor(Qt::black) : QColor(0x4A, 0x4B, 0x4C);
    for (int c = 0; c < 3; ++c) {
        item->setBackground(c, background);
        item->setForeground(c, text);
    }
}

// Widths are truncated: a factor of 1.5 turns 68, 108 and 106 into 102, 162 and 159.
void CProjectorListControl::ScaleColumns(double factor) {
    for (int c = 0; c < 3; ++c) {
        setColumnWidth(c, static_cast<int>(columnWidth(c) * factor));
    }
    ShowHeadings();
}

}  // namespace tavex::pathwick::view
