/*
 * Qt widgets for the main view: a slot field that switches between a grey hint and a projector's
 * code, name or address, an IPv4 field with per-octet limits, and a checkable three-column list of
 * found projectors. CSlotEdit keeps its hint flag, its text and its look in step: the paths that
 * change them end in UpdateLook, and focus events move the field between the hint state and the
 * typing state. List rows carry their position in the projector list they were filled from.
 */
#include "view/MainViewFields.h"

#include <QHeaderView>
#include <QRegularExpressionValidator>

#include "common/StringTable.h"
#include "common/Validators.h"
#include "view/MainViewRules.h"

namespace tavex::pathwick::view {

namespace {
constexpr unsigned kHintTyped = 77;
constexpr unsigned kHintFromList = 161;
}  // namespace

CSlotEdit::CSlotEdit(QWidget* parent) : QLineEdit(parent) {
    // The hint comes from the string table by id. The field starts with its hint flag set and no
    // text, so the first UpdateLook draws it in the small grey style.
    m_hint = common::LoadResourceString(kHintTyped);
    setAlignment(Qt::AlignCenter);
    // The limit is 16 characters while typing; CenterTextVertically raises it for the hint and
    // PrepareForInput restores it.
    setMaxLength(16);
    setFrame(false);
    // textEdited fires only on user edits, so the look follows each keystroke, for example
    // switching to the bold blue style once the text passes IsValidIdCode.
    connect(this, &QLineEdit::textEdited, this, [this] { UpdateLook(); });
    UpdateLook();
}

void CSlotEdit::SetHintText(bool fromList) {
    // Changes only the stored hint; a hint already on screen stays until CenterTextVertically runs
    // again.
    m_hint = common::LoadResourceString(fromList ? kHintFromList : kHintTyped);
}

void CSlotEdit::CenterTextVertically() {
    m_hintFlag = true;
    // Raised before setText because QLineEdit cuts text to its maximum length, and the hint may be
    // longer than 16 characters.
    setMaxLength(256);
    setText(QString::fromStdWString(m_hint));
    UpdateLook();
}

void CSlotEdit::SetProjector(IProjector* projector, bool keepText) {
    m_projector = projector;
    if (keepText) {
        // With keepText the text is untouched; the hint flag is set only for a null projector
        // while the field is unfocused.
        m_hintFlag = projector == nullptr && !hasFocus();
        UpdateLook();
        return;
    }
    if (projector != nullptr) {
        m_hintFlag = false;
        std::wstring shown = projector->GetCode();
        if (shown.empty()) {
            shown = projector->GetName();
        }
        if (shown.empty()) {
            shown = projector->GetIPAddress();
        }
        if (shown.empty()) {
            shown = L"???";
        }
        setText(QString::fromStdWString(shown));
    } else if (hasFocus()) {
        m_hintFlag = false;
        // A focused field that loses its projector is emptied for typing rather than showing the
        // hint.
        clear();
    } else {
        CenterTextVertically();
    }
    UpdateLook();
}

bool CSlotEdit::IsEmpty() const {
    // Text equal to the hint counts as empty only through the flag, so the flag must stay set
    // while the hint is shown.
    return m_hintFlag || text().isEmpty();
}

void CSlotEdit::SetHintFlag(bool on) {
    m_hintFlag = on;
    UpdateLook();
}

void CSlotEdit::SetEditable(bool editable) {
    m_editable = editable;
    // With NoFocus the field cannot be tabbed or clicked into, so focusInEvent and its onFocus
    // callback do not run for it.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void CSlotEdit::PrepareForInput() {
    // Only the hint text is removed; typed or projector text stays. A non-editable field shows the
    // hint again, which sets the flag again.
    if (Text() == m_hint) {
        if (m_editable) {
            clear();
            m_hintFlag = false;
        } else {
            CenterTextVertically();
        }
    }
    setMaxLength(16);
    UpdateLook();
}

void CSlotEdit::SetText(const std::wstring& text) {
    setText(QString::fromStdWString(text));
    UpdateLook();
}

void CSlotEdit::focusInEvent(QFocusEvent* event) {
    if (m_hintFlag) {
        // Cleared before PrepareForInput so the field enters the typing state; a non-editable
        // field gets the flag back inside PrepareForInput.
        m_hintFlag = false;
        PrepareForInput();
    }
    QLineEdit::focusInEvent(event);
    // Called after the base handler, so the field already has the focus when onFocus runs.
    if (onFocus) {
        onFocus();
    }
}

void CSlotEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // An emptied field drops its projector and shows the hint.
    if (text().isEmpty()) {
        m_projector = nullptr;
        CenterTextVertically();
    }
    // Any field left without a projector gets the hint flag, so typed text that did not become a
    // projector counts as empty and is drawn in the hint style.
    if (m_projector == nullptr) {
        m_hintFlag = true;
    }
    UpdateLook();
}

void CSlotEdit::UpdateLook() {
    QFont f = font();
    QPalette palette = this->palette();
    const std::wstring t = Text();
    QColor colour(0x80, 0x80, 0x80);
    // The checks run in order: hint, ID code, IPv4 address, other. The colour stays grey for the
    // hint and for text that is neither.
    if (m_hintFlag || t == m_hint) {
        f.setPointSize(8);
        f.setBold(false);
        f.setItalic(false);
    } else if (common::IsValidIdCode(t)) {
        f.setPointSize(16);
        f.setBold(true);
        f.setItalic(false);
        colour = QColor(0x00, 0x71, 0xBC);
    } else if (common::IsValidIPv4Address(t)) {
        f.setPointSize(16);
        f.setBold(false);
        f.setItalic(true);
        colour = QColor(0x29, 0xAB, 0xE2);
    } else {
        f.setPointSize(16);
        f.setBold(false);
        f.setItalic(false);
    }
    setFont(f);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
}

CIPAddressField::CIPAddressField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(R"(^(\d{0,3}(\.\d{0,3}){0,3})$)"), this));
    setAlignment(Qt::AlignCenter);
}

bool CIPAddressField::IsBlank() const {
    QString t = text();
    // Dots and surrounding whitespace do not count, so "..." is blank.
    t.remove('.');
    return t.trimmed().isEmpty();
}

bool CIPAddressField::GetAddress(std::array<int, 4>& octets) const {
    const QStringList parts = text().split('.');
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // A missing or non-numeric part, including an empty one, gives 0 and skips the clamp.
        // Numeric parts are clamped to 1-223 for the first octet and 0-255 for the rest: "0.300.7"
        // gives 1, 255, 7, 0, while ".5" gives 0, 5, 0, 0.
        const int value = i < parts.size() ? parts[i].toInt(&ok) : 0;
        octets[static_cast<std::size_t>(i)] = ok ? value : 0;
        const int high = i == 0 ? 223 : 255;
        const int low = i == 0 ? 1 : 0;
        if (ok) {
            octets[static_cast<std::size_t>(i)] = std::clamp(value, low, high);
        }
    }
    // The result depends only on blankness, not on how many parts parsed.
    return !IsBlank();
}

void CIPAddressField::SetAddress(const std::array<int, 4>& octets) {
    setText(QString::fromStdWString(JoinOctets(octets)));
}

std::wstring CIPAddressField::Text() const {
    if (IsBlank()) {
        // A blank field yields an empty string rather than joined zero octets.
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
    // No root decoration, so the tree shows as a flat list.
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
    setHeaderLabels({QString::fromStdWString(code), QString::fromStdWString(name),
                     QString::fromStdWString(address)});
}

void CProjectorListControl::Fill(const common::ProjectorList& projectors) {
    // Signals stay blocked while rows are deleted and built, and the caller's earlier blocking
    // state is restored afterwards.
    const bool blocked = blockSignals(true);
    clear();
    int index = 0;
    for (const IProjector* p : projectors) {
        auto* item = new QTreeWidgetItem(this);
        // The index counts every entry, null ones too, so row positions line up with positions in
        // projectors; a null projector gives a row with empty texts.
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
    // Returns -1 for a null item or for one without an integer index.
    return ok ? index : -1;
}

bool CProjectorListControl::IsChecked(int row) const {
    // row is the row position, which equals the stored index right after Fill.
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr && item->checkState(0) == Qt::Checked;
}

void CProjectorListControl::SetChecked(int row, bool checked) {
    QTreeWidgetItem* item = topLevelItem(row);
    // An out-of-range row is ignored.
    if (item == nullptr) {
        return;
    }
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // Checked rows get a light blue background and black text; unchecked rows return to white and
    // the grey text that Fill uses.
    const QColor background = checked ? QColor(0xD5, 0xE6, 0xF9) : QColor(Qt::white);
    const QColor text = checked ? QColor(Qt::black) : QColor(0x4A, 0x4B, 0x4C);
    for (int c = 0; c < 3; ++c) {
        item->setBackground(c, background);
        item->setForeground(c, text);
    }
}

void CProjectorListControl::ScaleColumns(double factor) {
    for (int c = 0; c < 3; ++c) {
        // Widths are multiplied from their current values and truncated, so calls compound: 68 at
        // a factor of 1.5 becomes 102, then 153.
        setColumnWidth(c, static_cast<int>(columnWidth(c) * factor));
    }
}

}  // namespace tavex::pathwick::view
