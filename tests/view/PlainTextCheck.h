#pragma once
// Whether a label draws its text literally: it is drawn the same as a plain-text label of the
// same text, font, size and look. A label that takes markup for rich text draws differently.

#include <QImage>
#include <QLabel>

namespace skvtest {

inline bool DrawnAsPlainText(QLabel& label) {
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label.text());
    plain.setFont(label.font());
    plain.setPalette(label.palette());
    plain.setAlignment(label.alignment());
    plain.setWordWrap(label.wordWrap());
    plain.setIndent(label.indent());
    plain.setMargin(label.margin());
    plain.setContentsMargins(label.contentsMargins());
    plain.setAttribute(Qt::WA_TranslucentBackground,
                       label.testAttribute(Qt::WA_TranslucentBackground));
    plain.setAutoFillBackground(label.autoFillBackground());
    plain.resize(label.size());
    return label.grab().toImage() == plain.grab().toImage();
}

}  // namespace skvtest
