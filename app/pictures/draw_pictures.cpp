// Draws the application's pointers and icon into the folder given as the first argument and, when a second
// folder is given, the icon as PNG files of the hicolor theme sizes under <second>/hicolor/<n>x<n>/apps/.

#include "app/pictures/icon_file.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

using ordovane::app::IconFileKind;
using ordovane::app::IconPicture;

QImage blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A pointing hand, index finger up; the hot spot is the finger's tip.
IconPicture hand() {
    QImage image = blank(32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(10, 1, 5, 17), 2.5, 2.5);   // index finger
    path.addRoundedRect(QRectF(14.5, 9, 4.5, 10), 2.2, 2.2);  // middle finger
    path.addRoundedRect(QRectF(18.5, 10, 4.5, 9), 2.2, 2.2);  // ring finger
    path.addRoundedRect(QRectF(22.5, 11.5, 4, 8), 2, 2);      // little finger
    path.addRoundedRect(QRectF(10, 14, 16.5, 13), 4, 4);      // palm
    QPainterPath thumb;
    thumb.moveTo(11, 21);
    thumb.lineTo(5.5, 15.5);
    thumb.quadTo(3, 14.5, 3.5, 17.5);
    thumb.lineTo(10, 26);
    thumb.closeSubpath();
    path = path.united(thumb).simplified();
    painter.setPen(QPen(Qt::black, 1.3));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.setPen(QPen(QColor(90, 90, 90), 0.9));
    painter.drawLine(QPointF(14.7, 14), QPointF(14.7, 18));
    painter.drawLine(QPointF(18.7, 14), QPointF(18.7, 18));
    painter.drawLine(QPointF(22.6, 14.5), QPointF(22.6, 18));
    painter.end();
    return {image, 12, 1};
}

// The row-drag pointer: an arrow pointing up and down over a row.
IconPicture drag() {
    QImage image = blank(32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(16, 1);
    arrow.lineTo(23, 9);
    arrow.lineTo(18.5, 9);
    arrow.lineTo(18.5, 23);
    arrow.lineTo(23, 23);
    arrow.lineTo(16, 31);
    arrow.lineTo(9, 23);
    arrow.lineTo(13.5, 23);
    arrow.lineTo(13.5, 9);
    arrow.lineTo(9, 9);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.2));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(70, 130, 200));
    painter.drawRect(QRectF(3.5, 13.5, 25, 5));
    painter.end();
    return {image, 16, 16};
}

// The application icon: a database drum squeezed by two arrows.
IconPicture appIcon(int size) {
    QImage image = blank(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);
    const QColor body(28, 120, 140);
    const QColor top(88, 182, 196);
    painter.setPen(QPen(QColor(10, 60, 70), 1.5));
    painter.setBrush(body);
    QPainterPath drum;
    drum.moveTo(8, 14);
    drum.lineTo(8, 34);
    drum.arcTo(QRectF(8, 28, 32, 12), 180, 180);
    drum.lineTo(40, 14);
    drum.closeSubpath();
    painter.drawPath(drum);
    painter.setBrush(top);
    painter.drawEllipse(QRectF(8, 8, 32, 12));
    painter.setPen(QPen(QColor(220, 240, 244), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(8, 16, 32, 12), 180 * 16, 180 * 16);
    painter.drawArc(QRectF(8, 23, 32, 12), 180 * 16, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 160, 30));
    for (const int dir : {1, -1}) {
        const double tip = dir == 1 ? 21.0 : 27.0;
        const double base = dir == 1 ? 2.0 : 46.0;
        QPainterPath arrow;
        arrow.moveTo(42, base);
        arrow.lineTo(46, base);
        arrow.lineTo(46, tip - dir * 6);
        arrow.lineTo(48, tip - dir * 6);
        arrow.lineTo(44, tip);
        arrow.lineTo(40, tip - dir * 6);
        arrow.lineTo(42, tip - dir * 6);
        arrow.closeSubpath();
        painter.drawPath(arrow.translated(-2, 0));
    }
    painter.end();
    return {image, 0, 0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> [<icon theme folder>]\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) return 1;
    bool ok = ordovane::app::writeIconFile(folder.filePath(QStringLiteral("HAND-M.CUR")), IconFileKind::Cursor, {hand()});
    ok = ordovane::app::writeIconFile(folder.filePath(QStringLiteral("drag.ico")), IconFileKind::Icon, {drag()}) && ok;
    ok = ordovane::app::writeIconFile(folder.filePath(QStringLiteral("ordovane.ico")), IconFileKind::Icon,
                                      {appIcon(16), appIcon(32), appIcon(48), appIcon(256)}) &&
         ok;
    if (argc == 3) {
        const QDir themes(QString::fromLocal8Bit(argv[2]));
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString apps = QStringLiteral("hicolor/%1x%1/apps").arg(size);
            ok = themes.mkpath(apps) && appIcon(size).image.save(themes.filePath(apps + QStringLiteral("/ordovane.png"))) && ok;
        }
    }
    return ok ? 0 : 1;
}
