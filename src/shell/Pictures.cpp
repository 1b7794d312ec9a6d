/*
 * Draws every picture of the program in code with QPainter. blank gives a transparent canvas. ball
 * paints a shaded circle that globe paints over. note and notepad draw their own shapes.
 * makeImageList1 sets the list order that the header's constants index, and makeTrayPicture builds
 * the 48 x 48 tray picture.
 */
#include "shell/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace pb::shell {

namespace {

QImage blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are not set, so the fill keeps every unpainted pixel transparent.
    image.fill(Qt::transparent);
    return image;
}

// A shaded ball: light spot up left, dark rim.
QImage ball(QColor light, QColor base, QColor dark) {
    QImage image = blank(kImageList1Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 0.8-wide rim inside the 14-pixel image: its outer edge runs
    // from 0.1 to 13.9.
    const QRectF r(0.5, 0.5, 13.0, 13.0);
    // The focal point (5, 4.5) is up and left of the centre (7, 7), so stop 0 (light) lands there
    // and makes the light spot.
    QRadialGradient g(r.center(), 7.0, QPointF(5.0, 4.5));
    g.setColorAt(0.0, light);
    g.setColorAt(0.55, base);
    g.setColorAt(1.0, dark);
    p.setPen(QPen(dark, 0.8));
    p.setBrush(g);
    p.drawEllipse(r);
    return image;
}

QImage globe() {
    // The globe starts as a blue ball, and its land and grid lines are painted on top.
    QImage image = ball(QColor(190, 225, 255), QColor(40, 120, 220), QColor(10, 50, 130));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(70, 170, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(3.0, 3.5, 4.0, 3.0));
    p.drawEllipse(QRectF(7.5, 7.0, 3.5, 4.0));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(220, 240, 255, 170), 0.6));
    // A narrow ellipse and a horizontal line drawn with a half-transparent pen give a meridian and
    // an equator.
    p.drawEllipse(QRectF(4.0, 0.8, 6.0, 12.4));
    p.drawLine(QPointF(1.0, 7.0), QPointF(13.0, 7.0));
    return image;
}

QImage note() {
    QImage image = blank(kImageList1Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The sheet's lower right corner is cut off, from (12.5, 9) to (9, 12.5).
    sheet.moveTo(1.5, 1.5);
    sheet.lineTo(12.5, 1.5);
    sheet.lineTo(12.5, 9.0);
    sheet.lineTo(9.0, 12.5);
    sheet.lineTo(1.5, 12.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(170, 140, 20), 0.8));
    p.setBrush(QColor(255, 230, 90));
    p.drawPath(sheet);
    QPainterPath fold;
    // The fold triangle is left open; drawPath still fills it as if closed, in the darker yellow.
    fold.moveTo(12.5, 9.0);
    fold.lineTo(9.0, 9.0);
    fold.lineTo(9.0, 12.5);
    p.setBrush(QColor(230, 195, 50));
    p.drawPath(fold);
    p.setPen(QPen(QColor(150, 120, 20), 0.7));
    for (double y : {4.5, 6.5, 8.5})
        p.drawLine(QPointF(3.5, y), QPointF(10.0, y));
    return image;
}

QImage notepad() {
    QImage image = blank(kImageList1Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 110, 120), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 2.5, 9.0, 11.0));
    p.setBrush(QColor(40, 90, 190));
    // The blue band overlaps the top of the white page (y 1 to 3.5 against 2.5), like a binding.
    p.drawRect(QRectF(2.5, 1.0, 9.0, 2.5));
    p.setPen(QPen(QColor(120, 160, 220), 0.7));
    for (double y : {6.0, 8.0, 10.0, 12.0})
        p.drawLine(QPointF(4.0, y), QPointF(10.0, y));
    return image;
}

} // namespace

QList<QImage> makeImageList1() {
    // The order must match the header: kRedBall is 0 and kGreenBall is 1.
    return {
        ball(QColor(255, 190, 180), QColor(220, 20, 10), QColor(110, 0, 0)),
        ball(QColor(200, 255, 190), QColor(30, 170, 30), QColor(5, 80, 10)),
        globe(),
        note(),
        notepad(),
    };
}

QImage makeTrayPicture() {
    QImage image = blank(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The database cylinder.
    const double left = 5.0, width = 30.0, top = 4.0, bottom = 40.0, cap = 10.0;
    QLinearGradient body(left, 0.0, left + width, 0.0);
    body.setColorAt(0.0, QColor(112, 118, 126));
    body.setColorAt(0.45, QColor(214, 218, 223));
    body.setColorAt(1.0, QColor(98, 104, 112));
    QPainterPath cylinder;
    // The outline runs down the left side, along the lower half of the bottom ellipse (arcTo takes
    // degrees, counterclockwise from 3 o'clock), and up the right side. It then runs back along
    // the lower half of the top ellipse, which the lid covers later.
    cylinder.moveTo(left, top + cap / 2);
    cylinder.lineTo(left, bottom - cap / 2);
    cylinder.arcTo(QRectF(left, bottom - cap, width, cap), 180.0, 180.0);
    cylinder.lineTo(left + width, top + cap / 2);
    cylinder.arcTo(QRectF(left, top, width, cap), 0.0, -180.0);
    cylinder.closeSubpath();
    const QPen rim(QColor(70, 74, 80), 1.0);
    p.setPen(rim);
    p.setBrush(body);
    p.drawPath(cylinder);
    // Bands between the stacked discs.
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree, unlike arcTo. These draw the lower halves of ellipses
    // at y = 15 and y = 26.
    for (double y : {top + 11.0, top + 22.0})
        p.drawArc(QRectF(left, y, width, cap), 180 * 16, 180 * 16);
    // The lid is painted last so that it covers the top of the body, still edged with the rim pen.
    p.setBrush(QColor(226, 229, 233));
    p.drawEllipse(QRectF(left, top, width, cap));

    // The green badge with its white edge.
    const QPointF centre(34.5, 34.5);
    const double radius = 12.5;
    // The badge reaches 34.5 + 12.5 = 47, and with half of the 1.6 pen it ends at 47.8, inside 48.
    // The focal point, offset 4 left and 5 up, makes the highlight.
    QRadialGradient badge(centre, radius, centre - QPointF(4.0, 5.0));
    badge.setColorAt(0.0, QColor(130, 230, 110));
    badge.setColorAt(0.6, QColor(40, 170, 45));
    badge.setColorAt(1.0, QColor(15, 110, 25));
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(badge);
    p.drawEllipse(centre, radius, radius);

    // The arrow pointing down, edged in white.
    QPainterPath arrow;
    // The shaft runs from x = 31.5 to 37.5, centred on the badge's 34.5. The tip at y = 42.5 lies
    // 8 below the centre, inside the 12.5 radius.
    arrow.moveTo(31.5, 25.5);
    arrow.lineTo(37.5, 25.5);
    arrow.lineTo(37.5, 33.0);
    arrow.lineTo(42.0, 33.0);
    arrow.lineTo(34.5, 42.5);
    arrow.lineTo(27.0, 33.0);
    arrow.lineTo(31.5, 33.0);
    arrow.closeSubpath();
    QLinearGradient fill(0.0, 25.0, 0.0, 43.0);
    fill.setColorAt(0.0, QColor(20, 120, 30));
    fill.setColorAt(1.0, QColor(5, 80, 15));
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(arrow);
    return image;
}

} // namespace pb::shell
