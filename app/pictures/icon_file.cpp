#include "app/pictures/icon_file.h"

#include <QByteArray>
#include <QSaveFile>

namespace ordovane::app {

namespace {

void put16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, static_cast<int>(value & 0xFFFF));
    put16(out, static_cast<int>(value >> 16));
}

QByteArray bitmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int mask_row = ((size + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, static_cast<quint32>(size));
    put32(out, static_cast<quint32>(size * 2));  // the colour rows and the mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, static_cast<quint32>(size * size * 4 + mask_row * size));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            out.append(static_cast<char>(qBlue(pixel)));
            out.append(static_cast<char>(qGreen(pixel)));
            out.append(static_cast<char>(qRed(pixel)));
            out.append(static_cast<char>(qAlpha(pixel)));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(mask_row, '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(image.pixel(x, y)) < 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

}  // namespace

bool writeIconFile(const QString& path, IconFileKind kind, const std::vector<IconPicture>& pictures) {
    QByteArray header;
    put16(header, 0);
    put16(header, static_cast<int>(kind));
    put16(header, static_cast<int>(pictures.size()));
    QByteArray images;
    const auto first_offset = static_cast<quint32>(6 + 16 * pictures.size());
    for (const auto& picture : pictures) {
        const int size = picture.image.width();
        const QByteArray data = bitmap(picture.image);
        header.append(static_cast<char>(size >= 256 ? 0 : size));
        header.append(static_cast<char>(size >= 256 ? 0 : size));
        header.append('\0');
        header.append('\0');
        if (kind == IconFileKind::Cursor) {
            put16(header, picture.hotSpotX);
            put16(header, picture.hotSpotY);
        } else {
            put16(header, 1);
            put16(header, 32);
        }
        put32(header, static_cast<quint32>(data.size()));
        put32(header, first_offset + static_cast<quint32>(images.size()));
        images.append(data);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(header);
    file.write(images);
    return file.commit();
}

}  // namespace ordovane::app
