#include "ui/qt/PostfixText.h"

#include <QFile>
#include <QString>

#include "engine/SeriesName.h"

namespace kestavo::ui {

std::string PostfixBytes(const QString& fieldText) {
    const std::string bytes = QFile::encodeName(fieldText).toStdString();
    std::size_t length = PostfixText(bytes).Length();
    // Back off over continuation bytes (10xxxxxx) when the cut falls inside
    // a character.
    if (length < bytes.size()) {
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0U) == 0x80U) {
            --length;
        }
    }
    return bytes.substr(0, length);
}

}  // namespace kestavo::ui
